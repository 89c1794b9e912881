#!/usr/bin/env bash
# Medida, não teste: o caixa ocioso sob o Xvfb logo depois de uma importação em massa de 100 000 produtos no
# substituto (cada linha com o carimbo do relógio dele ao ser gravada: todas dentro de um segundo ou dois). Conta os
# GET de produtos por rodada da sincronia (janelas de 20 s), as páginas das cargas completas e as da sincronia, e
# mede de fora o tempo da tecla à busca feita (xdotool key, até a linha nova do diagnóstico da busca), uma sonda a
# cada 2 s durante todo o tempo ocioso.
# Uso: catalogo_massa_xvfb.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar> [minutos]
source "$(dirname "$0")/../tests/e2e/comum.sh"
MINUTOS=${6:-10}
command -v jq >/dev/null || falha "falta jq"
export TARVIO_DIAG_BUSCA=1
BUSCAS=$DADOS/busca-diag.log
LOJA=0b0c5a2e-0000-4000-8000-000000000001

iniciar_tela
iniciar_backend --teste
curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" \
  -d "{\"empresa_id\":\"$LOJA\",\"quantidade\":100000}" \
  "$TARVIO_REST_URL/_teste/produtos" >/dev/null || falha "o substituto não gerou os produtos"
entrar_e_abrir_o_001 600
inicio=$(date +%s)
fim=$((inicio + MINUTOS * 60))
linhas() { [ -f "$BUSCAS" ] && wc -l <"$BUSCAS" || echo 0; }
: >"$TMP/sondas"
while [ "$(date +%s)" -lt "$fim" ]; do
  n0=$(linhas)
  t0=$(date +%s%N)
  xdotool key --window "$VENDA" a
  while [ "$(linhas)" -le "$n0" ]; do
    sleep 0.005
    [ $(( ($(date +%s%N) - t0) / 1000000 )) -gt 30000 ] && break
  done
  echo $(( ($(date +%s%N) - t0) / 1000000 )) >>"$TMP/sondas"
  xdotool key --window "$VENDA" Escape
  sleep 2
done
echo "--- $MINUTOS min ociosos depois de importar 100 000 produtos"
echo "GET de produtos por janela de 20 s desde o login (sincronia e cargas):"
jq -r 'select(.caminho == "/rest/v1/produtos" and .metodo == "GET") | .em + " " + .consulta' "$LOG_BACKEND" \
  >"$TMP/gets"
carga=$(grep -c 'order=id&' "$TMP/gets")
echo "total: $(wc -l <"$TMP/gets"); páginas de cargas completas (order=id sem carimbo): $carga;" \
  "páginas da sincronia: $(($(wc -l <"$TMP/gets") - carga))"
awk '{ split($1, a, "T"); split(a[2], h, ":"); s = h[1] * 3600 + h[2] * 60 + int(h[3]); b = int(s / 20);
       n[b]++ } END { for (k in n) print k, n[k] }' "$TMP/gets" | sort -n | awk '{ printf "%s ", $2 } END { print "" }'
echo "registro de eventos (sincronia, cargas):"
grep -a -c "carga completa" "$DADOS/eventos.log" 2>/dev/null || true
echo "tecla até a busca (ms): $(sort -n "$TMP/sondas" | awk '{ v[NR] = $1 } END { printf "n=%d p50=%d p95=%d max=%d", NR, v[int(NR*0.5)+1], v[int(NR*0.95)+1], v[NR] }')"
echo "travas: $(cat "$DADOS/travas.log" 2>/dev/null | wc -l)"
fechar_caixa
