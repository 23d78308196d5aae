# Sourced by the npm package's test scripts: skips them (CTest's SKIP_RETURN_CODE, 77) where Node
# or npm is missing or older than the tested tools need (Vite 8: Node 20.19), as Debian 12's is.
for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed; the npm package's tests need Node.js 20.19 or newer and npm"
    exit 77
  fi
done
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "SKIPPED: Node.js $(node --version) is older than 20.19, which the npm package's tests (Vite 8) need"
  exit 77
fi
