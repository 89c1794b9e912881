#!/usr/bin/env bash
# Instala o que falta, compila (ASan+UBSan e TSan) e roda todos os testes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -LE tela
# Os testes sob o Xvfb dependem do servidor X e do gerenciador de tempo de uma máquina carregada: uma falha isolada
# repete uma vez (a saída da primeira tentativa fica no log); duas seguidas reprovam.
ctest --preset asan -L tela --repeat until-pass:2
# Os módulos com threads rodam de novo sob TSan: só os executáveis deles (o resto não roda sob TSan).
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target testes_fios
ctest --preset tsan
