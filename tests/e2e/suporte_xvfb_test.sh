#!/usr/bin/env bash
# O agente do suporte no caixa de verdade sob o Xvfb: o login abre a escolha de loja numa segunda janela, com as
# duas lojas de suporte ligado e a deste caixa pré-selecionada; a busca sem acento digitada com o xdotool deixa só
# a padaria; Enter entra nela e a tela de venda é da padaria. O fechamento do caixa leva ao login e solta a loja
# no substituto; "loja-do-caixa.txt" continua o do Empório, e a partida seguinte espera a senha.
# Uso: suporte_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"

EMPORIO=0b0c5a2e-0000-4000-8000-000000000003
PADARIA=0b0c5a2e-0000-4000-8000-000000000002
AGENTE=0b0c5a2e-0000-4000-8000-0000000000b1

iniciar_tela
iniciar_backend --teste
# Este caixa é do Empório (de um login anterior da loja).
mkdir -p "$DADOS"
printf '%s\n%s\n' "$EMPORIO" "Empório Central" >"$DADOS/loja-do-caixa.txt"
echo 1 >"$DADOS/caixa.txt" # o número do caixa já guardado: a abertura só pede o troco
cp "$DADOS/loja-do-caixa.txt" "$TMP/loja-antes.txt"

rest() { curl -sf --cacert "$CA" "$TARVIO_REST_URL/_teste/tabelas/$1"; }
duas_janelas() { [ "$(janelas_visiveis | wc -l)" -eq 2 ]; }
# Cor "RRGGBB" de um ponto da janela da escolha (coordenadas da janela), numa captura só dela.
cor_escolha() {
  import -window "$ESCOLHA" "$TMP/e.png" 2>/dev/null && cor_em "$TMP/e.png" "$1" "$2" | cut -c1-6
}

iniciar_caixa
LOGIN=$JANELA
digitar_login "suporte@tarvio.test" "suporte2025"
abriu_escolha() {
  esperar 300 duas_janelas || falha "a escolha de loja não apareceu como segunda janela: $(janelas_visiveis)"
  ESCOLHA=$(janelas_visiveis | grep -v "^$LOGIN\$")
  [ -n "$ESCOLHA" ] || falha "a escolha não é uma janela própria"
}
abriu_escolha

# Fechada a escolha (pelo Esc, e por uma loja que o servidor recusa), o teclado volta ao login sem clique nenhum (não
# há gerenciador de janelas): a senha (o login a limpa depois de cada tentativa) e o Enter digitados "no ar", sem
# janela nomeada, entram de novo e a escolha reabre.
foco_no_login() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$((LOGIN))" ]; } # o xdotool diz em decimal
# A tecla que fecha a escolha também vai "no ar", como a do teclado: com --window, o xdotool a desce pelo XTEST (a
# escolha tem o foco) e a sobe por XSendEvent à escolha, que já fechou; o X fica com ela descendo para sempre.
foco_na_escolha() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$((ESCOLHA))" ]; }
fechar_escolha() {
  esperar 50 foco_na_escolha || falha "a escolha não tem o teclado (foco em $(xdotool getwindowfocus))"
  xdotool key "$1"
}
# O "Entrar" azul outra vez (e não o claro de "Entrando…"): o login aceita teclas de novo.
login_livre() {
  import -window "$LOGIN" "$TMP/l.png" 2>/dev/null && [ "$(cor_em "$TMP/l.png" 490 550 | cut -c1-6)" = 2E9CDB ]
}
fechar_escolha Escape
esperar 100 uma_janela || falha "o Esc não fechou a escolha"
esperar 50 foco_no_login || falha "o teclado não voltou ao login depois do Esc (foco em $(xdotool getwindowfocus))"
esperar 100 login_livre || falha "o login não saiu de Entrando… depois do Esc"
xdotool type --delay 20 "suporte2025"
xdotool key Return
abriu_escolha
armar_falha '{"metodo":"POST","caminho":"/rest/v1/rpc/suporte_entrar_loja","vezes":1,"status":200,"corpo":"{\"ok\":false,\"erro\":\"a loja esta com o suporte desligado\"}"}'
fechar_escolha Return
esperar 100 uma_janela || falha "a escolha de uma loja não fechou a janela"
esperar 50 foco_no_login || falha "o teclado não voltou ao login depois da escolha (foco em $(xdotool getwindowfocus))"
esperar 100 login_livre || falha "o login não saiu de Entrando… depois da recusa"
xdotool type --delay 20 "suporte2025"
xdotool key Return
abriu_escolha
# Do tamanho da escolha (480 × 600), sem borda.
geo=$(xwininfo -id "$ESCOLHA" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geo" = 480x600 ] || falha "a escolha tem $geo"
grep -q '"caminho":"/rest/v1/rpc/suporte_lojas"' "$LOG_BACKEND" || falha "a lista das lojas não foi pedida"
# O ponteiro fora da lista: nenhuma linha com o realce de "sob o ponteiro".
xdotool mousemove 5 5
# A linha 0 (Empório, a loja deste caixa) vem selecionada em azul; a linha 1 (Padaria) existe, com a borda cinza.
linha_selecionada() { [ "$(cor_escolha 44 226)" = 2E9CDB ]; }
esperar 100 linha_selecionada || falha "a loja deste caixa não veio selecionada: $(cor_escolha 44 226)"
[ "$(cor_escolha 36 288)" = E4E7EA ] || falha "a segunda loja não aparece na lista"
capturar escolha-loja
captura_desenhada escolha-loja

# A busca sem acento: "sao joao" acha a "Padaria São João"; só ela fica, e selecionada.
xdotool type --window "$ESCOLHA" --delay 40 "sao joao"
sem_segunda_linha() { [ "$(cor_escolha 36 288)" = FFFFFF ]; }
esperar 100 sem_segunda_linha || falha "a busca não filtrou a lista"
[ "$(cor_escolha 44 226)" = 2E9CDB ] || falha "a loja achada não ficou selecionada"
capturar escolha-busca
fechar_escolha Return

esperar 300 venda_no_lugar || falha "a janela de venda não ficou à vista depois da escolha: $(janelas_visiveis)"
VENDA=$(janelas_visiveis)
entrada=$(grep '"caminho":"/rest/v1/rpc/suporte_entrar_loja"' "$LOG_BACKEND" | tail -1 | jq -r .corpo)
[ "$(jq -r .p_empresa_id <<<"$entrada")" = "$PADARIA" ] || falha "entrou em outra loja: $entrada"
[ "$(rest vendedores | jq -r "[.[] | select(.user_id == \"$AGENTE\")][0].empresa_id")" = "$PADARIA" ] ||
  falha "o substituto não tem o vendedor do suporte na padaria"
grep '"caminho":"/rest/v1/produtos"' "$LOG_BACKEND" | grep -q "$PADARIA" || falha "o catálogo pedido não é o da padaria"
esperar 100 sh -c "import -window root '$TMP/v.png' 2>/dev/null && [ \$(identify -format %k '$TMP/v.png') -ge 50 ]" ||
  falha "a tela de venda não foi pintada"
capturar venda-suporte
cmp -s "$DADOS/loja-do-caixa.txt" "$TMP/loja-antes.txt" || falha "o login do suporte trocou loja-do-caixa.txt"
[ ! -e "$DADOS/operadoras.json" ] || grep -qv suporte@tarvio.test "$DADOS/operadoras.json" ||
  falha "o agente ficou em operadoras.json"

# Abre sem troco e fecha com tudo zero: o fechamento leva ao login, que solta a loja.
sleep 0.5
teclar Return
esperar 300 turno_aberto || falha "o caixa não abriu o turno"
sleep 0.5
teclar F12
for _ in 1 2 3 4 5; do
  sleep 0.2
  digitar "0"
  teclar Return
done
esperar 300 sh -c "grep -q '\"caminho\":\"/rest/v1/rpc/suporte_sair_loja\"' '$LOG_BACKEND'" ||
  falha "o logout não mandou suporte_sair_loja"
esperar 300 uma_janela || falha "depois do fechamento a janela do login não voltou"
[ "$(rest usuarios_empresa | jq "[.[] | select(.user_id == \"$AGENTE\")] | length")" -eq 0 ] ||
  falha "o vínculo do suporte ficou na loja"
cmp -s "$DADOS/loja-do-caixa.txt" "$TMP/loja-antes.txt" || falha "loja-do-caixa.txt mudou"
fechar_caixa

# A partida seguinte mostra o cartão da senha e ninguém entra sozinho.
antes=$(grep -c '"caminho":"/auth/v1/token"' "$LOG_BACKEND")
iniciar_caixa
esperar 100 sh -c "import -window root '$TMP/l.png' 2>/dev/null && [ \$(identify -format %k '$TMP/l.png') -ge 50 ]" ||
  falha "a janela de login não foi pintada"
sleep 2
capturar login-depois-do-suporte
[ "$(cor_em "$CAPTURAS/login-depois-do-suporte.png" 460 300)" = FFFFFF ] || falha "a partida não mostra o cartão da senha"
[ "$(grep -c '"caminho":"/auth/v1/token"' "$LOG_BACKEND")" -eq "$antes" ] || falha "a partida entrou sozinha"
fechar_caixa

# As demonstrações: as mesmas janelas com dados de exemplo, sem servidor (nenhum pedido novo chega a ele).
pedidos=$(wc -l <"$LOG_BACKEND")
iniciar_caixa --demo-suporte
geo=$(xwininfo -id "$JANELA" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geo" = 480x600 ] || falha "--demo-suporte mostrou uma janela de $geo"
xdotool type --window "$JANELA" --delay 40 "padaria"
sleep 0.5
capturar demo-suporte
xdotool key --window "$JANELA" Return
esperar 100 sh -c "! kill -0 $CPID 2>/dev/null" || falha "--demo-suporte não terminou depois do Enter"
wait "$CPID" || falha "--demo-suporte saiu com erro"
CPID=""
grep -qx "Padaria São João" "$TMP/caixa.out" || falha "--demo-suporte escolheu outra loja: $(cat "$TMP/caixa.out")"
iniciar_caixa --demo-senha
geo=$(xwininfo -id "$JANELA" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geo" = 460x400 ] || falha "--demo-senha mostrou uma janela de $geo"
xdotool type --window "$JANELA" --delay 40 "qualquer"
xdotool key --window "$JANELA" Return
# A senha é recusada como na janela de verdade, e a janela fica: só o Esc (ou "Agora não") a fecha.
sleep 1
kill -0 "$CPID" 2>/dev/null || falha "--demo-senha terminou com o Enter"
xdotool key --window "$JANELA" Escape
esperar 100 sh -c "! kill -0 $CPID 2>/dev/null" || falha "--demo-senha não terminou depois do Esc"
wait "$CPID" || falha "--demo-senha saiu com erro"
CPID=""
[ "$(wc -l <"$LOG_BACKEND")" -eq "$pedidos" ] || falha "as demonstrações chamaram o servidor"
echo "1 passed, 0 failed"
