#!/usr/bin/env bash
# Instala o que falta, compila (ASan+UBSan e TSan) e roda todos os testes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
# Os módulos com threads rodam de novo sob TSan.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
