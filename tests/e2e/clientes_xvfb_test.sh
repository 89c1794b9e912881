#!/usr/bin/env bash
# Clientes com o programa de verdade sob o Xvfb, contra o substituto com a loja de amostra: o fiado sem ninguém
# abre o seletor, "sol" e Enter escolhem a Mercearia Sol e voltam ao pagamento na caderneta; a venda gravada leva o
# id e o nome do cliente. Depois o servidor aumenta o usado da caderneta: a venda seguinte na caderneta é recusada
# na conferência e nada entra na fila. O CEP de mentira responde ao cadastro.
# Uso: clientes_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"
export TARVIO_DIAG_CARRINHO=1
DIAG=$DADOS/carrinho-diag.log
LOJA=0b0c5a2e-0000-4000-8000-000000000001
CHAVE="wx_ycdjvqvtxts_Bb8PdE6wFr3EpH5cXl4Xu6-Oy_TzOmH"

iniciar_tela
iniciar_backend --teste
export TARVIO_CEP_URL=$TARVIO_REST_URL
entrar_na_venda
abrir_caixa
[ -f "$DADOS/clientes-$LOJA.json" ] || falha "o login não gravou o cache dos clientes"
jq -e '.clientes | map(select(.id == "cli-009")) | length == 1' "$DADOS/clientes-$LOJA.json" >/dev/null ||
  falha "a Mercearia Sol não está no cache"

registros() { ls "$DADOS"/fila/*.json "$DADOS"/enviadas/*.json 2>/dev/null; }
quantos() { registros | wc -l; }
ao_menos() { [ "$(quantos)" -ge "$1" ]; }

# Venda 1: um item; F2; fiado (6) sem ninguém abre o seletor; "sol" e Enter; Enter paga na caderneta.
digitar "7890001000375"
teclar Return
esperar 100 linhas_no_carrinho 1 || falha "o item não entrou no carrinho"
teclar F2
digitar "6"
sleep 0.5
# Ninguém com "zzz": Enter abre o cadastro com o nome; o oitavo dígito do CEP consulta o serviço uma vez só.
digitar "zzz"
teclar Return
sleep 0.5
teclar Tab Tab Tab
digitar "01310100"
sleep 1
capturar cadastro-cep
ceps=$(grep -c '/ws/01310100/json/' "$LOG_BACKEND")
[ "$ceps" -eq 1 ] || falha "o CEP foi consultado $ceps vezes"
teclar Escape
digitar "6"
sleep 0.5
digitar "sol"
sleep 0.5
capturar seletor-sol
teclar Return
sleep 0.5
capturar pagamento-caderneta
teclar Return
esperar 150 ao_menos 1 || falha "a venda na caderneta não foi gravada"
# O enviador pode mover o registro da fila para "enviadas" entre a listagem e a leitura: lê de um ou do outro.
r=$(registros | head -1)
j=$(cat "$r" 2>/dev/null || cat "$DADOS/enviadas/$(basename "$r")")
echo "$j" | jq -e '.pedido.cliente_id == "cli-009" and .pedido.cliente_nome == "Carlos Eduardo Santos"' >/dev/null ||
  falha "o registro não leva o cliente: $(echo "$j" | jq -c .pedido)"
echo "$j" | jq -e '[.pagamentos[] | select(.forma == "Caderneta")] | length == 1' >/dev/null ||
  falha "o registro não leva a caderneta: $(echo "$j" | jq -c .pagamentos)"
teclar Escape

# O servidor aumenta o usado: sobram R$ 30,00. Cinco unidades (R$ 77,95) na caderneta são recusadas.
token=$(curl -sf --cacert "$CA" -X POST -H "apikey: $CHAVE" -H "Content-Type: application/json" \
  -d "{\"email\":\"$EMAIL_CAIXA\",\"password\":\"$SENHA_CAIXA\"}" \
  "$TARVIO_REST_URL/auth/v1/token?grant_type=password" | jq -r .access_token)
[ -n "$token" ] && [ "$token" != null ] || falha "sem token para mudar o usado"
curl -sf --cacert "$CA" -X PATCH -H "apikey: $CHAVE" -H "Authorization: Bearer $token" \
  -H "Content-Type: application/json" -d '{"credito_usado":270}' \
  "$TARVIO_REST_URL/rest/v1/clientes?id=eq.cli-009" >/dev/null || falha "o PATCH do usado falhou"
antes=$(quantos)
digitar "5*7890001000375"
teclar Return
esperar 100 linhas_no_carrinho 2 || falha "o segundo item não entrou no carrinho"
teclar F2
digitar "6"
sleep 0.5
digitar "sol"
teclar Return
sleep 0.5
teclar Return
sleep 2
capturar caderneta-recusada
[ "$(quantos)" -eq "$antes" ] || falha "a venda recusada na caderneta entrou na fila"
jq -e '.clientes[] | select(.id == "cli-009") | .u < 270' "$DADOS/clientes-$LOJA.json" >/dev/null ||
  falha "a recusa mexeu no usado guardado"

kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"
echo "OK: clientes"
