#!/usr/bin/env bash
# Instala o que falta, compila e abre o caixa.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/bin/tarvionativo "$@"
