#!/usr/bin/env bash
# Instala o que falta, compila, sobe o backend substituto com a loja de amostra e abre o caixa apontado para ele.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
porta=${TARVIO_PORTA:-8443}
ca=$PWD/build/release/ca/ca.pem
em_uso="escolha outra com TARVIO_PORTA=<porta> bash scripts/run.sh"
# Quem já escuta na porta não é o nosso backend: o caixa apontado para ele só diria "Sem conexão com o servidor".
if (exec 3<>/dev/tcp/127.0.0.1/"$porta") 2>/dev/null; then
  echo "A porta $porta já está em uso por outro programa; feche-o ou $em_uso." >&2
  exit 1
fi
build/release/bin/tarvio-backend --porta "$porta" --semente backend/amostra/loja.json &
backend=$!
trap 'kill $backend 2>/dev/null || true' EXIT
# Pronto quando o nosso processo está vivo e responde por TLS com o certificado da nossa CA (qualquer código
# HTTP serve; 000 é sem resposta).
pronto=""
for _ in $(seq 100); do
  kill -0 $backend 2>/dev/null ||
    { echo "O backend substituto não subiu na porta $porta (em uso?); $em_uso." >&2; exit 1; }
  codigo=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 --cacert "$ca" "https://localhost:$porta/auth/v1/health" || true)
  if [ -n "$codigo" ] && [ "$codigo" != 000 ]; then pronto=1; break; fi
  sleep 0.1
done
[ -n "$pronto" ] || { echo "O backend substituto não respondeu na porta $porta em 10 s; $em_uso." >&2; exit 1; }
export TARVIO_REST_URL=https://localhost:$porta TARVIO_API_URL=https://localhost:$porta
export TARVIO_IP_RESERVA=https://127.0.0.1:$porta TARVIO_CA=$ca
build/release/bin/tarvionativo "$@"
