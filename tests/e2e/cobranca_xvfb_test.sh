#!/usr/bin/env bash
# A maquininha integrada com o programa de verdade sob o Xvfb, contra o substituto ([maquininha] integrada=1).
# Primeiro com a Stone no caixa 1: o crédito com a contagem, recusado (o aviso) e depois aprovado (a venda fecha).
# Depois a Stone desligada e o caixa reiniciado, o Mercado Pago da loja com Pix na tela e crédito. Um Pix na tela: o pedido ao provedor, o QR da tela que o zbarimg
# lê igual ao copia-e-cola, o "Copiar" que põe o código no CLIPBOARD (xclip), o cancelamento recusado que deixa o
# aviso e o pagamento no banco que conta. Um cartão: Enter aos 10 s não faz nada, aos 31 s consulta antes, cancela
# e a venda sobe com fora_do_sistema verdadeiro; nos 20 s de espera as consultas saem a cada 2,5 s e o caixa quase
# não gasta CPU. Um QR gigante (resposta armada) vira a caixa cinza e o código segue copiável.
# Uso: cobranca_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
for f in jq zbarimg xclip convert; do
  command -v "$f" >/dev/null || falha "falta $f (rode scripts/deps.sh)"
done
LOJA=0b0c5a2e-0000-4000-8000-000000000001
CHAVE=wx_ycdjvqvtxts_Bb8PdE6wFr3EpH5cXl4Xu6-Oy_TzOmH # a chave pública do substituto

iniciar_tela
iniciar_backend --teste

botao() {
  curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d "$2" "$TARVIO_REST_URL/_teste/$1" >/dev/null ||
    falha "o substituto não aceitou /_teste/$1 $2"
}
rest() { curl -sf --cacert "$CA" "$TARVIO_REST_URL/_teste/tabelas/$1"; }
# Linhas do log do substituto de uma rota (método e caminho).
pedidos() { grep "\"caminho\":\"$2\"" "$LOG_BACKEND" 2>/dev/null | grep "\"metodo\":\"$1\""; }
contar() { pedidos "$1" "$2" | wc -l; }
ao_menos() { [ "$(contar "$1" "$2")" -ge "$3" ]; }
pagamento_no_servidor() {
  rest pedido_pagamentos | jq -e --arg f "$1" --argjson fora "$2" \
    'map(select(.forma == $f and .fora_do_sistema == $fora)) | length >= 1' >/dev/null
}
# Onde o painel põe o QR e o botão "Copiar" numa tela de 1280 × 800 (a geometria do painel da cobrança).
QR_GEOM=260x260+868+204
COPIAR_X=1204 COPIAR_Y=498

botao semear "{\"tabelas\":{\"maquininha_mp\":[{\"empresa_id\":\"$LOJA\",\"ativo\":true,\"pix_via_mp\":true,
  \"formas\":[\"credito\"]}],\"maquininha_stone\":[{\"empresa_id\":\"$LOJA\",\"caixa\":\"1\",\"ativo\":true,
  \"formas\":[\"credito\"]}]}}"
mkdir -p "$DADOS"
printf '[maquininha]\nintegrada=1\n' >"$DADOS/config.ini"

entrar_na_venda
abrir_caixa

# ---- Stone no caixa 1: crédito recusado, depois aprovado ----
digitar "7890001000740"
teclar Return
sleep 0.5
teclar F2
digitar "3"
teclar Return
esperar 100 ao_menos POST /api/pdv/stone/cobrar 1 || falha "o crédito não foi à Stone"
pedidos POST /api/pdv/stone/cobrar | tail -1 | jq -r .corpo | jq -e '. == {caixa: "1", valorCentavos: 806,
  tipo: "credito", parcelas: 1, nomeCliente: null}' >/dev/null || falha "corpo da Stone inesperado"
sleep 1.5
capturar cobranca-stone
captura_desenhada cobranca-stone
botao cobranca '{"acao":"recusar"}'
esperar 100 ao_menos GET /api/pdv/stone/status 1 || falha "a Stone não foi consultada"
sleep 3
capturar cobranca-stone-recusada
teclar Escape # volta ao pagamento, com o crédito ainda escolhido
sleep 1
teclar Return
esperar 100 ao_menos POST /api/pdv/stone/cobrar 2 || falha "o segundo crédito não foi à Stone"
sleep 1
botao cobranca '{"acao":"aprovar"}'
esperar 300 pagamento_no_servidor Cartao false || falha "o crédito aprovado na Stone não chegou ao servidor"
[ "$(contar POST /api/pdv/stone/cancelar)" -eq 1 ] || falha "a Stone recebeu cancelamentos além do Esc"

# A Stone sai deste caixa; a configuração se relê na entrada seguinte.
token=$(curl -sf --cacert "$CA" -X POST -H "apikey: $CHAVE" -H "Content-Type: application/json" \
  -d "{\"email\":\"$EMAIL_CAIXA\",\"password\":\"$SENHA_CAIXA\"}" "$TARVIO_REST_URL/auth/v1/token?grant_type=password" |
  jq -r .access_token)
curl -sf --cacert "$CA" -X PATCH -H "apikey: $CHAVE" -H "Authorization: Bearer $token" -H "Content-Type: application/json" \
  -d '{"ativo":false}' "$TARVIO_REST_URL/rest/v1/maquininha_stone?empresa_id=eq.$LOJA" >/dev/null ||
  falha "não desliguei a Stone no substituto"
fechar_caixa
iniciar_caixa
LOGIN=$JANELA
digitar_login "$CPF_CAIXA" "$SENHA_CAIXA"
esperar 300 venda_no_lugar || falha "a janela de venda não voltou depois do segundo login"
VENDA=$(janelas_visiveis)
sleep 0.5

# ---- Pix na tela: R$ 3,13 + R$ 22,77 ----
digitar "7890001003338"
teclar Return
digitar "7890001020724"
teclar Return
sleep 0.5
teclar F2
digitar "4"
teclar Return
esperar 100 ao_menos POST /api/maquininha/pix 1 || falha "o Pix não foi pedido ao provedor"
corpo=$(pedidos POST /api/maquininha/pix | tail -1 | jq -r .corpo)
echo "$corpo" | jq -e '(keys == ["referencia","valorCentavos"]) and .valorCentavos == 2590 and
  (.referencia | test("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))' >/dev/null ||
  falha "corpo do Pix inesperado: $corpo"
copia=$(rest cobrancas | jq -r 'map(select(.tipo == "pix")) | last | .copia_e_cola')
sleep 1
capturar cobranca-pix
captura_desenhada cobranca-pix
convert "$CAPTURAS/cobranca-pix.png" -crop "$QR_GEOM" +repage "$TMP/qr.png"
lido=$(zbarimg --raw -q "$TMP/qr.png" 2>/dev/null)
[ "$lido" = "$copia" ] || falha "o QR da tela leu '$lido', esperado '$copia'"
xdotool mousemove --window "$VENDA" "$COPIAR_X" "$COPIAR_Y" click 1
sleep 0.5
[ "$(xclip -o -selection clipboard)" = "$copia" ] || falha "o CLIPBOARD não tem o copia-e-cola"
capturar cobranca-pix-copiado

# O banco não cancela: fica o aviso (Esc de novo fecharia); depois o cliente paga e o pagamento conta.
botao cobranca '{"acao":"recusarCancelamento"}'
teclar Escape
esperar 100 ao_menos GET /api/maquininha/pix-status 1 || falha "depois do cancelamento recusado não consultou"
esperar 100 ao_menos POST /api/maquininha/cancelar 1 || falha "o Esc não pediu o cancelamento"
sleep 1
capturar cobranca-pix-nao-cancelado
botao cobranca '{"acao":"pagarPix"}'
esperar 300 pagamento_no_servidor Pix false || falha "o Pix pago não chegou ao servidor como pagamento"
capturar cobranca-pix-paga

# ---- cartão de crédito no Mercado Pago, sem resposta do cliente ----
digitar "7890001000740"
teclar Return
sleep 0.5
teclar F2
digitar "3"
teclar Return
esperar 100 ao_menos POST /api/maquininha/cobrar 1 || falha "o cartão não foi à maquininha"
inicio=$(date +%s.%N)
sleep 1
capturar cobranca-cartao
cancelados=$(contar POST /api/maquininha/cancelar)
sleep 9
teclar Return # aos 10 s: nada
cpu() { awk '{ print $14 + $15 }' "/proc/$CPID/stat"; }
cpu0=$(cpu)
t0=$(date +%s.%N)
sleep 20
cpu1=$(cpu)
t1=$(date +%s.%N)
[ "$(contar POST /api/maquininha/cancelar)" -eq "$cancelados" ] || falha "Enter antes dos 30 s cancelou a cobrança"
capturar cobranca-cartao-31s
status_antes=$(contar GET /api/maquininha/status)
teclar Return
esperar 150 ao_menos POST /api/maquininha/cancelar $((cancelados + 1)) || falha "aos 31 s o Enter não cancelou"
[ "$(contar GET /api/maquininha/status)" -gt "$status_antes" ] || falha "aos 31 s o Enter não consultou antes"
pedidos POST /api/maquininha/cancelar | tail -1 | jq -r .corpo | jq -e 'keys == ["intentId"]' >/dev/null ||
  falha "cancelamento do cartão com corpo inesperado"
esperar 300 pagamento_no_servidor Cartao true ||
  falha "o cartão cobrado por fora não chegou ao servidor com fora_do_sistema"

# A cadência: as consultas dos 20 s de espera, 2,5 s entre uma e outra; e a CPU do caixa nesse tempo.
intervalos=$(pedidos GET /api/maquininha/status | jq -r .em | awk -v a="$t0" -v b="$t1" '
  { split($0, p, "T"); split(p[2], h, ":"); s = h[1] * 3600 + h[2] * 60 + h[3]; print s }' |
  awk 'NR > 1 { printf "%.2f\n", $1 - ant } { ant = $1 }')
echo "intervalos entre consultas (s): $(echo $intervalos)"
ruins=$(echo "$intervalos" | awk '$1 < 2.3 || $1 > 3.2' | head -n -1 | wc -l)
[ "$ruins" -eq 0 ] || falha "consultas fora da cadência de 2,5 s: $(echo $intervalos)"
ticks=$(getconf CLK_TCK)
cpu_s=$(awk -v a="$cpu0" -v b="$cpu1" -v t="$ticks" 'BEGIN { printf "%.2f", (b - a) / t }')
parede=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
echo "CPU do caixa em ${parede} s de espera: ${cpu_s} s"
awk -v c="$cpu_s" -v p="$parede" 'BEGIN { exit !(c < p * 0.25) }' || falha "CPU alta na espera: ${cpu_s} s em ${parede} s"

# ---- um QR gigante: a caixa cinza, e o código continua copiável ----
head -c 1200000 /dev/zero | tr '\0' 'A' | jq -Rsc '{metodo: "POST", caminho: "/api/maquininha/pix", vezes: 1,
  status: 200, corpo: ({ok: true, id: "pix-grande", qrCodeBase64: ., copiaECola: "00020126PIX-GRANDE"} | tojson)}' \
  >"$TMP/falha.json"
curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d @"$TMP/falha.json" \
  "$TARVIO_REST_URL/_teste/falhas" >/dev/null || falha "o substituto não armou o QR gigante"
digitar "7890001000740"
teclar Return
sleep 0.5
teclar F2
digitar "4"
teclar Return
esperar 100 ao_menos POST /api/maquininha/pix 2 || falha "o segundo Pix não foi pedido"
sleep 1
capturar cobranca-pix-qr-grande
cor=$(cor_em "$CAPTURAS/cobranca-pix-qr-grande.png" 900 230)
[ "$cor" = "E6E6E6" ] || falha "o QR gigante não virou a caixa cinza (cor $cor)"
xdotool mousemove --window "$VENDA" "$COPIAR_X" "$COPIAR_Y" click 1
sleep 0.5
[ "$(xclip -o -selection clipboard)" = "00020126PIX-GRANDE" ] || falha "o código do QR gigante não foi copiado"
teclar Escape
sleep 1
teclar Escape
kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"
fechar_caixa
echo "1 passed, 0 failed"
