#!/usr/bin/env bash
# A busca de produtos e a sincronia com o programa de verdade sob o Xvfb, contra o substituto com 100 000 produtos
# do mercado sintético a mais na loja de amostra: o login baixa tudo; uma palavra digitada letra a letra na tela
# de venda abre a busca e mostra linhas (captura), cada busca com a sua duração no diagnóstico das compilações de
# teste ("busca-diag.log"), sem trava nova em "travas.log"; Enter põe o produto selecionado no carrinho e Esc
# fecha a busca. Depois, um preço mudado no substituto chega ao cache dentro do período da sincronia, e a venda
# seguinte desse produto sai com ele.
# Uso: busca_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"
export TARVIO_DIAG_CARRINHO=1 TARVIO_DIAG_BUSCA=1
DIAG=$DADOS/carrinho-diag.log
BUSCAS=$DADOS/busca-diag.log
LOJA=0b0c5a2e-0000-4000-8000-000000000001
CHAVE="wx_ycdjvqvtxts_Bb8PdE6wFr3EpH5cXl4Xu6-Oy_TzOmH"

iniciar_tela
iniciar_backend --teste
curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" \
  -d "{\"empresa_id\":\"$LOJA\",\"quantidade\":100000,\"atualizado_em\":\"2025-02-01T10:00:00+00:00\"}" \
  "$TARVIO_REST_URL/_teste/produtos" >/dev/null || falha "o substituto não gerou os 100 000 produtos"

entrar_e_abrir_o_001 600
cache() { ls "$DADOS"/catalogo-"$LOJA".json 2>/dev/null; }
[ -n "$(cache)" ] || falha "sem o cache do catálogo depois do login"
travas_antes=$(cat "$DADOS/travas.log" 2>/dev/null | wc -l)

# Uma palavra letra a letra na tela de venda: a primeira letra abre a busca, cada uma busca de novo.
TERMO="arroz tipo"
xdotool type --window "$VENDA" --delay 150 "$TERMO"
buscas() { [ -f "$BUSCAS" ] && wc -l <"$BUSCAS" || echo 0; }
buscou_tudo() { [ "$(buscas)" -ge "${#TERMO}" ]; }
esperar 200 buscou_tudo || falha "a busca não rodou a cada letra ($(buscas) de ${#TERMO})"
sleep 2 # a pintura depois da última busca
capturar busca-arroz
captura_desenhada busca-arroz
echo "--- duração de cada busca (ms, resultados, termo) a 100 300 produtos"
cat "$BUSCAS"
ultima=$(tail -1 "$BUSCAS")
[ "$(echo "$ultima" | cut -d' ' -f4)" -gt 0 ] || falha "a busca por \"$TERMO\" não achou nada: $ultima"
travas_depois=$(cat "$DADOS/travas.log" 2>/dev/null | wc -l)
[ "$travas_depois" -eq "$travas_antes" ] || falha "trava nova durante a busca: $(tail -3 "$DADOS/travas.log")"

# Enter põe o selecionado (o primeiro) no carrinho; a busca fecha.
xdotool key --window "$VENDA" Return
linhas() { [ -f "$DIAG" ] && wc -l <"$DIAG" || echo 0; }
uma_linha() { [ "$(linhas)" -ge 1 ]; }
esperar 100 uma_linha || falha "o Enter na busca não pôs o produto no carrinho"
cut -d' ' -f5 "$DIAG" | head -1 | grep -q . || falha "linha do carrinho sem produto"

# F5 abre sem termo, Esc fecha: o código seguinte vai para a tela de venda.
xdotool key --window "$VENDA" F5
sleep 0.3
xdotool key --window "$VENDA" Escape
sleep 0.3
xdotool type --window "$VENDA" --delay 20 "7890001000375"
xdotool key --window "$VENDA" Return
duas_linhas() { [ "$(linhas)" -ge 2 ]; }
esperar 100 duas_linhas || falha "depois do Esc o código não entrou na venda (a busca ficou aberta?)"
sed -n 2p "$DIAG" | grep -q " 7890001000375 prod-0001 1.000 15.59$" || falha "segunda linha errada: $(sed -n 2p "$DIAG")"

# O dono muda o preço no servidor; a sincronia (a cada 20 s) leva ao cache e a próxima venda usa.
token=$(curl -sf --cacert "$CA" -X POST -H "apikey: $CHAVE" -H "Content-Type: application/json" \
  -d "{\"email\":\"$EMAIL_CAIXA\",\"password\":\"$SENHA_CAIXA\"}" \
  "$TARVIO_REST_URL/auth/v1/token?grant_type=password" | jq -r .access_token)
[ -n "$token" ] && [ "$token" != null ] || falha "sem token para mudar o preço"
curl -sf --cacert "$CA" -X PATCH -H "apikey: $CHAVE" -H "Authorization: Bearer $token" \
  -H "Content-Type: application/json" -d '{"preco":42.42}' \
  "$TARVIO_REST_URL/rest/v1/produtos?id=eq.prod-0001" >/dev/null || falha "o PATCH do preço falhou"
preco_no_cache() { grep -q '"id":"prod-0001","c":"7890001000375","n":"[^"]*","p":42.42' "$DADOS/catalogo-$LOJA.json"; }
esperar 450 preco_no_cache || falha "o preço novo não chegou ao cache no prazo"
xdotool type --window "$VENDA" --delay 20 "7890001000375"
xdotool key --window "$VENDA" Return
tres_linhas() { [ "$(linhas)" -ge 3 ]; }
esperar 100 tres_linhas || falha "a terceira linha não entrou"
sed -n 3p "$DIAG" | grep -q " 7890001000375 prod-0001 1.000 42.42$" || falha "a venda não usou o preço novo: $(sed -n 3p "$DIAG")"
kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"

fechar_caixa
echo "1 passed, 0 failed"
