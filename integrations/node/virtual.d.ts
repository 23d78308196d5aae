// `/// <reference types="embedora/virtual" />` lets TypeScript take the sheet's import.
declare module 'virtual:embedora.css';
