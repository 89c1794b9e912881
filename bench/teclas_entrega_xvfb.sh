#!/usr/bin/env bash
# Medida, não teste: o caixa recém-aberto sob o Xvfb com 100 000 produtos de um carimbo só no substituto (uma
# importação em massa), a busca aberta e uma tecla nela a cada 250 ms durante 90 s, medida de fora: da tecla ao
# primeiro pixel mudado no painel (xtecla_pixel). No meio, a loja muda: 1 308 preços aos 5 s, 50 000 preços aos 30 s
# e 50 000 nomes aos 55 s; as entregas da sincronia caem durante as teclas.
# Uso: teclas_entrega_xvfb.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar> <xtecla_pixel>
source "$(dirname "$0")/../tests/e2e/comum.sh"
MEDIDOR=$6
command -v jq >/dev/null || falha "falta jq"
LOJA=0b0c5a2e-0000-4000-8000-000000000001
CHAVE="wx_ycdjvqvtxts_Bb8PdE6wFr3EpH5cXl4Xu6-Oy_TzOmH"

iniciar_tela
iniciar_backend --teste
curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" \
  -d "{\"empresa_id\":\"$LOJA\",\"quantidade\":100000,\"atualizado_em\":\"2025-02-01T10:00:00+00:00\"}" \
  "$TARVIO_REST_URL/_teste/produtos" >/dev/null || falha "o substituto não gerou os produtos"
token=$(curl -sf --cacert "$CA" -X POST -H "apikey: $CHAVE" -H "Content-Type: application/json" \
  -d "{\"email\":\"$EMAIL_CAIXA\",\"password\":\"$SENHA_CAIXA\"}" \
  "$TARVIO_REST_URL/auth/v1/token?grant_type=password" | jq -r .access_token)
[ -n "$token" ] && [ "$token" != null ] || falha "sem token para mudar os produtos"
rest() { curl -sf --cacert "$CA" -H "apikey: $CHAVE" -H "Authorization: Bearer $token" "$@"; }
# O id da n-ésima linha em ordem de id: as de antes dela são as que mudam.
ate() { rest "$TARVIO_REST_URL/rest/v1/produtos?select=id&empresa_id=eq.$LOJA&order=id&offset=$1&limit=1" | jq -r '.[0].id'; }
mudar() {
  rest -X PATCH -H "Content-Type: application/json" -d "$2" \
    "$TARVIO_REST_URL/rest/v1/produtos?empresa_id=eq.$LOJA&id=lt.$(ate "$1")" >/dev/null || echo "PATCH falhou: $2"
}

entrar_e_abrir_o_001 600
xdotool key --window "$VENDA" F5
sleep 1
(
  sleep 5 && mudar 1308 '{"preco":12.34}'
  sleep 25 && mudar 50000 '{"preco":23.45}'
  sleep 25 && mudar 50000 '{"nome":"PRODUTO RENOMEADO"}'
) &
MUDANCAS=$!
read -r _ _ largura altura < <(xwininfo -id "$VENDA" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print 0, 0, w, h }')
"$MEDIDOR" "$VENDA" $((largura / 4)) $((altura / 8)) $((largura / 2)) $((altura / 2)) a,BackSpace 250 90 >"$TMP/ms"
cp "$TMP/ms" "${TECLAS_MS:-/dev/null}"
wait "$MEDIDOR" 2>/dev/null
wait $MUDANCAS
capturar teclas-entrega
echo "--- 90 s com a busca aberta, 100 000 produtos e três mudanças da loja"
echo "GET de produtos: $(jq -r 'select(.caminho == "/rest/v1/produtos" and .metodo == "GET") | .em' "$LOG_BACKEND" | wc -l)"
echo "tecla até o pixel (ms): $(sort -n "$TMP/ms" | awk '{ v[NR] = $1 } END { printf "n=%d p50=%.1f p95=%.1f max=%.1f", NR, v[int(NR*0.5)+1], v[int(NR*0.95)+1], v[NR] }')"
echo "as 5 piores: $(sort -rn "$TMP/ms" | head -5 | tr '\n' ' ')"
echo "acima de 50 ms: $(awk '$1 > 50' "$TMP/ms" | wc -l)"
echo "travas: $(cat "$DADOS/travas.log" 2>/dev/null | wc -l)"
echo "no cache: $(grep -o '"p":23.45' "$DADOS/catalogo-$LOJA.json" | wc -l) preços de 50 000, $(grep -o 'PRODUTO RENOMEADO' "$DADOS/catalogo-$LOJA.json" | wc -l) nomes"
fechar_caixa
