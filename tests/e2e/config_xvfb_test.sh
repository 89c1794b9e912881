#!/usr/bin/env bash
# As configurações (F7) de ponta a ponta: o caixa de verdade contra o substituto (F7 livre), um CUPS particular com
# duas filas cruas e a balança de mentira numa pty. A segunda fila, 58 mm e QR Bematech: o teste sai só nela, igual
# ao gabarito; depois o padrão do sistema, 80 mm de 42 letras, QR em figura e letra alta: o teste sai na fila padrão,
# igual ao outro gabarito. A partida automática liga e desliga (a entrada some e volta com o Exec=), e com a pasta
# dela impossível de gravar a chave volta a desligada na hora, com o aviso. "Conectar balança" lista a pty, o clique
# grava o caminho como ele é e a linha do estado segue o simulador. Fechado o painel, a leitura volta ao carrinho.
# Os itens do painel são vistos de fora pelo diagnóstico TARVIO_DIAG_CONFIG ("config-diag.txt").
# Uso: config_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar> <gabaritos>
source "$(dirname "$0")/comum.sh"
source "$(dirname "$0")/../comum/cupsd_particular.sh"
GABARITOS=$6
cupsd_ausente && { echo "cupsd/lpadmin ausentes (scripts/deps.sh instala cups-daemon e cups-client)"; exit 77; }
export TARVIO_DIAG_CARRINHO=1 TARVIO_DIAG_CONFIG=1
DIAG=$DADOS/carrinho-diag.log
ITENS=$DADOS/config-diag.txt
SAIDA=$TMP/cups/saida
SAIDA2=$TMP/cups/saida2
QUADRO=$TMP/quadro
AUTOSTART=$XDG_CONFIG_HOME/autostart
STX=$'\x02'
ETX=$'\x03'

iniciar_cupsd "$TMP/cups" >"$TMP/cupsd.out" 2>&1 || falha "o CUPS particular não subiu: $(cat "$TMP/cupsd.out")"
SPID=""
trap 'for p in "$SPID" "$CUPSD_PID"; do [ -n "$p" ] && kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done; encerrar' EXIT
mkdir -p "$SAIDA2"
lpadmin -p tarvio-segunda -v "tarviocap:$SAIDA2" -E -o printer-error-policy=abort-job 2>"$TMP/lpadmin2.txt" ||
  falha "a segunda fila não entrou: $(cat "$TMP/lpadmin2.txt")"

printf '%s' "$STX  1.250$ETX" >"$QUADRO"
"$BIN_DIR/simulador-balanca" 9600 "$QUADRO" >"$TMP/sim.out" 2>&1 &
SPID=$!
esperar 50 test -s "$TMP/sim.out" || falha "o simulador da balança não abriu a pty"
PORTA=$(head -1 "$TMP/sim.out")
export TARVIO_PORTAS_SERIAIS=$PORTA

iniciar_tela
iniciar_backend
# Um config.ini de antes: balança desligada numa porta "COM3" que esta máquina não tem, a primeira fila escolhida.
mkdir -p "$DADOS"
printf '001' >"$DADOS/caixa.txt"
printf '[impressora]\nnome=tarvio-cupom\n[balanca]\nativa=0\nporta=COM3\nbaud=9600\nformato=8N1\nprotocolo=toledo\nherdou_antigo=1\n' \
  >"$DADOS/config.ini"
entrar_na_venda
digitar "10000"
teclar Return
esperar 300 turno_aberto || falha "o caixa não abriu o turno"
sleep 0.5

# ---- ajudantes do painel ----
# A linha do item no diagnóstico ("<código> <esq> <topo> <dir> <base> <texto>"), pelo código ou pelo texto.
linha_item() { [ -f "$ITENS" ] && awk -v c="$1" '$1 == c' "$ITENS" | head -1; }
linha_texto() { [ -f "$ITENS" ] && awk -v t="$1" '$6 == t' "$ITENS" | head -1; }
painel_aberto() { [ -s "$ITENS" ]; }
painel_fechado() { [ -f "$ITENS" ] && [ ! -s "$ITENS" ]; }
clicar_linha() {
  local l=$1
  set -- $l
  xdotool mousemove --sync $((($2 + $4) / 2)) $((($3 + $5) / 2)) click 1
  sleep 0.4
}
# Rola do topo para baixo até o item aparecer e clica nele.
clicar_item() {
  local l="" n
  l=$(linha_item "$1")
  if [ -z "$l" ]; then
    for _ in $(seq 30); do teclar Up; done
    for n in $(seq 40); do
      sleep 0.2
      l=$(linha_item "$1")
      [ -n "$l" ] && break
      teclar Down
    done
  fi
  [ -n "$l" ] || falha "o item $1 não apareceu no painel"
  clicar_linha "$l"
}
clicar_texto() {
  local l=""
  esperar 30 test -n "$(linha_texto "$1")" || falha "a linha \"$1\" não apareceu: $(cat "$ITENS")"
  l=$(linha_texto "$1")
  clicar_linha "$l"
}
tem_config() { grep -qx "$1" "$DADOS/config.ini"; }
conferir_config() {
  local k
  for k in "$@"; do tem_config "$k" || falha "config.ini sem \"$k\": $(cat "$DADOS/config.ini")"; done
}
trabalhos() { ls "$1"/job-*.bin 2>/dev/null | wc -l; }
trabalhos_ao_menos() { [ "$(trabalhos "$1")" -ge "$2" ]; }
ultimo_trabalho() { ls "$1"/job-*.bin | sort -t- -k2 -n | tail -1; }

# ---- F7: a segunda fila, 58 mm e QR Bematech ----
teclar F7
esperar 100 painel_aberto || falha "o F7 não abriu as configurações"
capturar config-aberto
antes1=$(trabalhos "$SAIDA")
clicar_item 41                   # a caixa da impressora
clicar_texto tarvio-segunda
clicar_item 10                   # 58 mm
clicar_item 21                   # QR Bematech
conferir_config "nome=tarvio-segunda" "colunas=32" "qr=bematech"
clicar_item 42                   # Testar impressão
esperar 100 trabalhos_ao_menos "$SAIDA2" 1 || falha "o teste não chegou à segunda fila"
mkdir -p "$CAPTURAS/impressos"
cp "$(ultimo_trabalho "$SAIDA2")" "$CAPTURAS/impressos/teste-58-bematech.bin"
cmp "$GABARITOS/teste-58-bematech.bin" "$CAPTURAS/impressos/teste-58-bematech.bin" ||
  falha "a página de teste de 58 mm difere do gabarito (obtida em $CAPTURAS/impressos/teste-58-bematech.bin)"
sleep 1
[ "$(trabalhos "$SAIDA")" -eq "$antes1" ] || falha "a primeira fila também recebeu o teste"
capturar config-teste-58

# ---- o padrão do sistema, 80 mm de 42 letras, figura e letra alta ----
clicar_item 41
clicar_item 100                  # "Padrão do sistema"
clicar_item 12                   # 80 mm / 42 letras por linha
clicar_item 22                   # Figura
clicar_item 31                   # Letra alta
conferir_config "nome=" "colunas=42" "qr=imagem" "letra_alta=1"
clicar_item 42
esperar 100 trabalhos_ao_menos "$SAIDA" $((antes1 + 1)) || falha "o teste não chegou à fila padrão"
cp "$(ultimo_trabalho "$SAIDA")" "$CAPTURAS/impressos/teste-80-42-figura.bin"
cmp "$GABARITOS/teste-80-42-figura.bin" "$CAPTURAS/impressos/teste-80-42-figura.bin" ||
  falha "a página de teste de 80 mm difere do gabarito (obtida em $CAPTURAS/impressos/teste-80-42-figura.bin)"
[ "$(trabalhos "$SAIDA2")" -eq 1 ] || falha "a segunda fila recebeu de novo"

# ---- partida automática ----
inicio_em() { grep -qx "inicio $1" "$ITENS"; }
[ ! -e "$AUTOSTART/tarvio.desktop" ] || falha "a entrada da partida já existia"
inicio_em 0 || falha "a chave da partida não começou desligada"
clicar_item 5
esperar 30 test -f "$AUTOSTART/tarvio.desktop" || falha "ligar não criou a entrada"
grep -q '^Exec="' "$AUTOSTART/tarvio.desktop" || falha "a entrada sem o Exec=: $(cat "$AUTOSTART/tarvio.desktop")"
esperar 30 inicio_em 1 || falha "a chave não mostrou ligada"
clicar_item 5
esperar 30 test ! -e "$AUTOSTART/tarvio.desktop" || falha "desligar não apagou a entrada"
esperar 30 inicio_em 0 || falha "a chave não mostrou desligada"
# A pasta impossível de gravar: sem permissão de escrita para um usuário comum; como root (que passa por cima de
# permissões), um arquivo no lugar da pasta.
rm -rf "$AUTOSTART"
if [ "$(id -u)" -eq 0 ]; then
  printf 'não é pasta' >"$AUTOSTART"
else
  mkdir -p "$AUTOSTART" && chmod 555 "$AUTOSTART"
fi
clicar_item 5
sleep 0.5
inicio_em 0 || falha "com a pasta sem gravação a chave mostrou ligada"
grep -q "Não consegui mudar a partida automática: " "$DADOS/eventos.log" ||
  falha "a falha da partida não foi registrada"
capturar config-partida-falhou
[ -d "$AUTOSTART" ] && chmod 755 "$AUTOSTART"
rm -rf "$AUTOSTART"

# ---- balança pela pty ----
clicar_item 43                   # Conectar balança
clicar_texto "$PORTA"
esperar 50 tem_config "porta=$PORTA" || falha "a porta escolhida não foi gravada como é: $(cat "$DADOS/config.ini")"
conferir_config "ativa=1" "baud=9600"
balanca_em() { grep -qx "balanca $1" "$ITENS"; }
esperar 200 balanca_em 4 || falha "o estado da balança não chegou a recebendo peso: $(tail -1 "$ITENS")"
capturar config-balanca
# A balança passa a mandar o que não é peso: a linha do estado acompanha (10 s de dados estranhos).
printf 'xyz' >"$QUADRO"
esperar 200 balanca_em 3 || falha "o estado da balança não seguiu o simulador: $(tail -1 "$ITENS")"
printf '%s' "$STX  1.250$ETX" >"$QUADRO"
esperar 200 balanca_em 4 || falha "o estado da balança não voltou a recebendo peso: $(tail -1 "$ITENS")"

# ---- Esc fecha; a leitura volta ao carrinho ----
teclar Escape
esperar 50 painel_fechado || falha "o Esc não fechou o painel"
digitar "7890001000375"
teclar Return
esperar 100 linhas_no_carrinho 1 || falha "a leitura depois do painel não entrou no carrinho"
kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"
fechar_caixa
echo "1 passed, 0 failed"
