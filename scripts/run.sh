#!/usr/bin/env bash
# Instala o que falta, compila, sobe o backend substituto com a loja de amostra e abre o caixa apontado para ele.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
porta=${TARVIO_PORTA:-8443}
build/release/bin/tarvio-backend --porta "$porta" --semente backend/amostra/loja.json &
backend=$!
trap 'kill $backend 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/"$porta") 2>/dev/null && break
  kill -0 $backend 2>/dev/null || { echo "O backend substituto não subiu (porta $porta em uso? use TARVIO_PORTA=...)."; exit 1; }
  sleep 0.1
done
export TARVIO_REST_URL=https://localhost:$porta TARVIO_API_URL=https://localhost:$porta
export TARVIO_IP_RESERVA=https://127.0.0.1:$porta TARVIO_CA=$PWD/build/release/ca/ca.pem
build/release/bin/tarvionativo "$@"
