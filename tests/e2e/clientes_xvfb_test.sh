#!/usr/bin/env bash
# Clientes com o programa de verdade sob o Xvfb, contra o substituto com a loja de amostra: o fiado sem ninguém
# abre o seletor; "1234" acha um cliente pelo celular e outros pelo CPF, "123" já não procura no celular; "sol" e
# Enter escolhem a Mercearia Sol e voltam ao pagamento na caderneta; a venda gravada leva o id e o nome do cliente.
# Na venda seguinte, o cadastro: o CEP de mentira responde uma vez, parado devolve o cadastro no prazo; salvar sem o
# servidor dá a mensagem de sem internet e não mexe no cache; um 401 renova a sessão uma vez e manda de novo uma
# vez. Depois o servidor aumenta o usado da caderneta: a venda na caderneta é recusada na conferência e nada entra
# na fila.
# Uso: clientes_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"
export TARVIO_DIAG_CARRINHO=1 TARVIO_DIAG_CLIENTES=1
DIAG=$DADOS/carrinho-diag.log
# O seletor e o cadastro vistos de fora: "seletor <0|1> <termo>", "c <id>" por linha, "cadastro <0|1> <campo> <msg>".
DIAG_CLI=$DADOS/clientes-diag.txt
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

# As vendas gravadas: na fila ou já em "fila/enviadas", para onde o enviador as move logo que sobem. Contadas pelo
# nome, que a que está sendo movida pode aparecer nas duas listagens.
registros() { ls "$DADOS"/fila/*.json "$DADOS"/fila/enviadas/*.json 2>/dev/null; }
quantos() { registros | xargs -r -n1 basename | sort -u | wc -l; }
ao_menos() { [ "$(quantos)" -ge "$1" ]; }

seletor() { [ -f "$DIAG_CLI" ] && head -1 "$DIAG_CLI" | grep -qx "seletor $1"; }
no_seletor() { grep -qx "c $1" "$DIAG_CLI"; }
cadastro() { [ -f "$DIAG_CLI" ] && grep -q "^cadastro $1" "$DIAG_CLI"; }
# As linhas do log do substituto depois da marca (número de linhas de antes).
log_desde() { tail -n +$(($1 + 1)) "$LOG_BACKEND"; }
linhas_log() { wc -l <"$LOG_BACKEND"; }

# Venda 1: um item; F2; fiado (6) sem ninguém abre o seletor; "sol" e Enter; Enter paga na caderneta.
digitar "7890001000375"
teclar Return
esperar 100 linhas_no_carrinho 1 || falha "o item não entrou no carrinho"
teclar F2
digitar "6"
esperar 50 seletor "1 " || falha "o fiado sem ninguém não abriu o seletor"
# "1234": a Padaria Pão Nosso só pelo celular, a Maria pelo CPF; "123" é curto para o celular.
digitar "1234"
esperar 50 seletor "1 1234" || falha "o seletor não filtrou 1234"
capturar seletor-1234
no_seletor cli-007 || falha "1234 não achou o cliente pelo celular: $(cat "$DIAG_CLI")"
no_seletor cli-001 || falha "1234 não achou o cliente pelo CPF: $(cat "$DIAG_CLI")"
teclar BackSpace
esperar 50 seletor "1 123" || falha "o Backspace não refez o filtro"
capturar seletor-123
no_seletor cli-007 && falha "123 ainda procura no celular: $(cat "$DIAG_CLI")"
no_seletor cli-001 || falha "123 perdeu o cliente pelo CPF: $(cat "$DIAG_CLI")"
teclar BackSpace BackSpace BackSpace
esperar 50 seletor "1 " || falha "o termo não esvaziou"
digitar "sol"
esperar 50 seletor "1 sol" || falha "o seletor não filtrou sol: $(cat "$DIAG_CLI")"
sed -n 2p "$DIAG_CLI" | grep -qx "c cli-009" || falha "sol não pôs a Mercearia Sol em primeiro: $(cat "$DIAG_CLI")"
capturar seletor-sol
teclar Return
seletor_fechado() { [ -f "$DIAG_CLI" ] && head -1 "$DIAG_CLI" | grep -q "^seletor 0"; }
esperar 50 seletor_fechado || falha "o Enter não escolheu o cliente: $(cat "$DIAG_CLI")"
capturar pagamento-caderneta
teclar Return
esperar 150 ao_menos 1 || falha "a venda na caderneta não foi gravada"
# O enviador pode mover o registro da fila para "enviadas" entre a listagem e a leitura: lê de um ou do outro.
r=$(registros | head -1)
j=$(cat "$r" 2>/dev/null || cat "$DADOS/fila/enviadas/$(basename "$r")")
echo "$j" | jq -e '.pedido.cliente_id == "cli-009" and .pedido.cliente_nome == "Carlos Eduardo Santos"' >/dev/null ||
  falha "o registro não leva o cliente: $(echo "$j" | jq -c .pedido)"
echo "$j" | jq -e '[.pagamentos[] | select(.forma == "Caderneta")] | length == 1' >/dev/null ||
  falha "o registro não leva a caderneta: $(echo "$j" | jq -c .pagamentos)"
teclar Escape

antes=$(quantos)
digitar "5*7890001000375"
teclar Return
esperar 100 linhas_no_carrinho 2 || falha "o segundo item não entrou no carrinho"
teclar F2
digitar "6"
esperar 50 seletor "1 " || falha "o fiado sem ninguém não abriu o seletor"
# Ninguém com "zzz": Enter abre o cadastro com o nome; o oitavo dígito do CEP consulta o serviço uma vez só.
digitar "zzz"
teclar Return
esperar 50 cadastro "1 0" || falha "o cadastro não abriu"
teclar Tab Tab Tab
digitar "01310100"
esperar 50 cadastro "1 5" || falha "o CEP não levou ao Número: $(cat "$DIAG_CLI")"
capturar cadastro-cep
ceps=$(grep -c '/ws/01310100/json/' "$LOG_BACKEND")
[ "$ceps" -eq 1 ] || falha "o CEP foi consultado $ceps vezes"
# O serviço de CEP parado (pingando): o cadastro volta no prazo de 11 s. A seta tecla durante a espera é tratada
# quando ele volta.
curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d '{"modo":"pingando"}' \
  "$TARVIO_REST_URL/_teste/cep" >/dev/null || falha "o substituto não parou o CEP"
teclar Up Up
esperar 50 cadastro "1 3" || falha "o foco não voltou ao CEP"
teclar BackSpace
inicio=$(date +%s%N)
digitar "1"
teclar Up
esperar 200 cadastro "1 2" || falha "o cadastro não voltou depois do CEP parado"
# A volta pela hora em que o caixa pintou o cadastro (a do arquivo do estado): a espera do próprio teste, lenta numa
# máquina carregada, não conta no prazo do caixa.
volta=$(stat -c %.9Y "$DIAG_CLI")
ms=$(((${volta%.*}${volta#*.} - inicio) / 1000000))
echo "CEP parado: o cadastro voltou em $ms ms"
grep -q '/ws/01310101/json/' "$LOG_BACKEND" || falha "o CEP parado não foi consultado"
[ "$ms" -le 12000 ] || falha "o cadastro ficou preso $ms ms com o CEP parado"
curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d '{"modo":"normal"}' \
  "$TARVIO_REST_URL/_teste/cep" >/dev/null || falha "o substituto não soltou o CEP"

# O celular do cliente; Up Up chega à UF, onde Enter salva.
teclar Up
digitar "19988887777"
teclar Up Up
esperar 50 cadastro "1 9" || falha "o foco não chegou à UF"
# Salvar sem o servidor (a conexão cai sem resposta): a mensagem de sem internet, o cadastro aberto, o cache igual,
# e uma tentativa só (um POST repetido às cegas criaria o cliente em dobro).
clientes_antes=$(jq '.clientes | length' "$DADOS/clientes-$LOJA.json")
marca=$(linhas_log)
armar_falha '{"metodo":"POST","caminho":"/api/pdv/cliente","vezes":1,"recusar":true}'
teclar Return
esperar 100 cadastro "1 9 Sem internet. O cadastro precisa de conexão pra não criar cliente duplicado." ||
  falha "sem o servidor, outra resposta: $(cat "$DIAG_CLI")"
capturar cadastro-sem-internet
posts=$(log_desde "$marca" | grep -c '"caminho":"/api/pdv/cliente"')
[ "$posts" -eq 1 ] || falha "sem o servidor, $posts POSTs do cadastro"
[ "$(jq '.clientes | length' "$DADOS/clientes-$LOJA.json")" -eq "$clientes_antes" ] || falha "o cache mudou sem salvar"
jq -e '[.clientes[] | select(.n == "zzz")] | length == 0' "$DADOS/clientes-$LOJA.json" >/dev/null ||
  falha "o cliente não salvo entrou no cache"
# Depois de uma queda o caixa fica sem rede até uma chamada dar certo: espera a sincronia de fundo dos clientes
# (a cada 20 s; a próxima só vem depois do fim desta venda).
marca=$(linhas_log)
sincronizou() { log_desde "$marca" | grep '"caminho":"/rest/v1/clientes"' | grep -q '"status":200'; }
esperar 100 sincronizou || falha "nenhuma sincronia de clientes depois da queda"
sleep 0.5
# Logo depois dela, o servidor aumenta o usado da Mercearia Sol: sobram R$ 30,00, e o cache ainda não sabe.
token=$(curl -sf --cacert "$CA" -X POST -H "apikey: $CHAVE" -H "Content-Type: application/json" \
  -d "{\"email\":\"$EMAIL_CAIXA\",\"password\":\"$SENHA_CAIXA\"}" \
  "$TARVIO_REST_URL/auth/v1/token?grant_type=password" | jq -r .access_token)
[ -n "$token" ] && [ "$token" != null ] || falha "sem token para mudar o usado"
curl -sf --cacert "$CA" -X PATCH -H "apikey: $CHAVE" -H "Authorization: Bearer $token" \
  -H "Content-Type: application/json" -d '{"credito_usado":270}' \
  "$TARVIO_REST_URL/rest/v1/clientes?id=eq.cli-009" >/dev/null || falha "o PATCH do usado falhou"
# Um 401: renova a sessão uma vez e manda de novo uma vez; o cliente salvo entra no cache e na venda.
marca=$(linhas_log)
armar_falha '{"metodo":"POST","caminho":"/api/pdv/cliente","vezes":1,"status":401,"corpo":"{\"message\":\"JWT expired\"}"}'
teclar Return
esperar 100 cadastro "0" || falha "o cadastro não salvou depois do 401: $(cat "$DIAG_CLI")
$(log_desde "$marca" | jq -c '{metodo, caminho, consulta, status, cortado}')"
capturar cadastro-salvo
posts=$(log_desde "$marca" | grep '"caminho":"/api/pdv/cliente"' | jq -s -c 'map(.status)')
[ "$posts" = "[401,200]" ] || falha "o cadastro depois do 401 foi $posts"
renovacoes=$(log_desde "$marca" | grep '"caminho":"/auth/v1/token"' | grep -c 'grant_type=refresh_token')
[ "$renovacoes" -eq 1 ] || falha "$renovacoes renovações da sessão num 401"
esperar 50 jq -e '[.clientes[] | select(.n == "zzz" and .c == "19988887777")] | length == 1' \
  "$DADOS/clientes-$LOJA.json" >/dev/null || falha "o cliente salvo não entrou no cache"

# O cliente novo não tem caderneta: fecha o pagamento, o CPF da Mercearia Sol na linha de código a escolhe, e as
# cinco unidades (R$ 77,95) na caderneta dela são recusadas na conferência no servidor.
teclar Escape
sleep 0.3
digitar "12345678909"
teclar Return
sleep 0.3
teclar F2
digitar "6"
sleep 0.5
teclar Return
recusada() { grep -qx "pagamento Crédito insuficiente na caderneta — disponível: R\$.*30,00\." "$DIAG_CLI"; }
esperar 50 recusada || falha "a caderneta não foi recusada: $(cat "$DIAG_CLI")"
capturar caderneta-recusada
[ "$(quantos)" -eq "$antes" ] || falha "a venda recusada na caderneta entrou na fila"
# A sincronia de fundo pode ter trazido os 270 do servidor; a recusa não soma nada a eles.
jq -e '.clientes[] | select(.id == "cli-009") | .u <= 270' "$DADOS/clientes-$LOJA.json" >/dev/null ||
  falha "a recusa mexeu no usado guardado"

kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"
echo "OK: clientes"
