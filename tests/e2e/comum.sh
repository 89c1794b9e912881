#!/usr/bin/env bash
# Peças comuns dos testes de ponta a ponta: uma tela Xvfb própria, o substituto numa porta livre com a loja de
# amostra, o caixa de verdade apontado para ele e a pasta de dados temporária. Tudo é encerrado pelo pid ao sair.
# Uso: source comum.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
set -u
BIN_DIR=$1
CA=$2
SEMENTE=$3
CAPTURAS=$4
FECHAR=$5
CAIXA=$BIN_DIR/tarvionativo
BACKEND=$BIN_DIR/tarvio-backend

# A operadora e a loja da amostra.
CPF_CAIXA="529.982.247-25"
SENHA_CAIXA="caixa2025"
EMAIL_CAIXA="caixa@loja.tarvio.test"

for f in Xvfb xdotool xwininfo xdpyinfo import identify curl; do
  command -v "$f" >/dev/null || { echo "FALHOU: falta $f (rode scripts/deps.sh)"; exit 1; }
done

TMP=$(mktemp -d)
XPID="" BPID="" CPID=""
# O caixa roda de uma pasta própria do teste: o que ele grava ao lado do executável (a cópia config-pdv.ini, os
# aniversários) não passa de um teste para o seguinte.
mkdir -p "$TMP/prog"
ln "$CAIXA" "$TMP/prog/tarvionativo" 2>/dev/null || cp "$CAIXA" "$TMP/prog/tarvionativo"
CAIXA=$TMP/prog/tarvionativo
DADOS=$TMP/dados/tarvionativo
LOG_BACKEND=$TMP/pedidos.jsonl

# Só pelos pids que este script iniciou.
encerrar() {
  local p
  for p in "$CPID" "$BPID" "$XPID"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null
  done
  for p in "$CPID" "$BPID" "$XPID"; do
    [ -n "$p" ] && wait "$p" 2>/dev/null
  done
  rm -rf "$TMP"
}
trap encerrar EXIT

falha() {
  echo "FALHOU: $*"
  [ -f "$TMP/caixa.err" ] && tail -20 "$TMP/caixa.err"
  [ -f "$DADOS/eventos.log" ] && { echo "--- eventos.log"; tail -20 "$DADOS/eventos.log"; }
  # O estado do caixa e das janelas no momento da falha: distingue um caixa travado de uma janela que não mapeou.
  if [ -n "$CPID" ]; then
    echo "--- caixa $CPID (fio: nome, estado, onde espera, chamada ao sistema)"
    if [ -d "/proc/$CPID" ]; then
      local t
      for t in /proc/"$CPID"/task/*; do
        echo "$(cat "$t/comm" 2>/dev/null) $(awk '{print $3}' "$t/stat" 2>/dev/null) $(cat "$t/wchan" 2>/dev/null)" \
          "$(cut -d' ' -f1 "$t/syscall" 2>/dev/null)"
      done | head -30
    else
      echo "(já terminou)"
    fi
    [ -s "$TMP/caixa.out" ] && tail -5 "$TMP/caixa.out"
  fi
  [ -n "${DISPLAY:-}" ] && { echo "--- janelas"; xwininfo -root -tree 2>/dev/null | grep -i tarvio; }
  capturar "falha-$(basename "$0" .sh)"
  exit 1
}

# esperar <décimos de segundo> <comando...>: repete o comando até dar certo.
# Os prazos são folgados três vezes: numa máquina carregada (o CI compila ao lado) o primeiro início do binário
# com ASan demora; um prazo só custa tempo quando algo já falhou.
esperar() {
  local n=$(($1 * 3))
  shift
  for _ in $(seq "$n"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

mkdir -p "$CAPTURAS" "$TMP/dados" "$TMP/run"
rm -f "$CAPTURAS/falha-$(basename "$0" .sh).png" # a captura de uma falha antiga não confunde
chmod 700 "$TMP/run"
export XDG_DATA_HOME=$TMP/dados XDG_CONFIG_HOME=$TMP/config XDG_RUNTIME_DIR=$TMP/run
# Bibliotecas do sistema (fontconfig, X11) deixam memória viva ao sair; vazamentos nossos os testes unitários pegam.
export ASAN_OPTIONS=detect_leaks=0

# Tela própria: o Xvfb escolhe um número livre e o escreve no descritor 3 (sem corrida com outros testes).
# -noreset: sem ele o Xvfb se reinicia quando a última conexão fecha (o caixa, um xdotool) e derruba a seguinte.
iniciar_tela() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$TMP/display" >"$TMP/xvfb.log" 2>&1 &
  XPID=$!
  esperar 100 test -s "$TMP/display" || falha "o Xvfb não subiu: $(cat "$TMP/xvfb.log")"
  export DISPLAY=:$(head -1 "$TMP/display")
  esperar 50 xdpyinfo >/dev/null 2>&1 || falha "o Xvfb não responde em $DISPLAY"
}

# O substituto numa porta livre; a última linha da saída é "PORTA <n>".
# Argumentos extras vão para ele (--teste liga os botões de teste, ver armar_falha).
iniciar_backend() {
  "$BACKEND" --porta 0 --semente "$SEMENTE" --log "$LOG_BACKEND" "$@" >"$TMP/backend.out" 2>&1 &
  BPID=$!
  esperar 150 grep -q '^PORTA [0-9]' "$TMP/backend.out" || falha "o substituto não subiu: $(cat "$TMP/backend.out")"
  local porta
  porta=$(awk '/^PORTA/ { p = $2 } END { print p }' "$TMP/backend.out")
  export TARVIO_REST_URL=https://localhost:$porta TARVIO_API_URL=https://localhost:$porta
  export TARVIO_IP_RESERVA=https://127.0.0.1:$porta TARVIO_CA=$CA
}

# Arma no substituto (iniciado com --teste) uma falha ou demora para as próximas chamadas de uma rota.
armar_falha() {
  curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d "$1" "$TARVIO_REST_URL/_teste/falhas" \
    >/dev/null || falha "o substituto não armou $1"
}

# Ids das janelas de nível superior "Tarvio" à vista (mapeadas), uma por linha.
janelas_visiveis() {
  local w
  for w in $(xwininfo -root -children 2>/dev/null | awk '$2 == "\"Tarvio\":" { print $1 }'); do
    xwininfo -id "$w" 2>/dev/null | grep -q "IsViewable" && echo "$w"
  done
}

uma_janela() { [ "$(janelas_visiveis | wc -l)" -eq 1 ]; }
# Depois do login: uma só janela à vista, e não é a do login (LOGIN).
venda_no_lugar() { uma_janela && [ "$(janelas_visiveis)" != "$LOGIN" ]; }

# Inicia o caixa (argumentos extras vão para ele) e espera a sua janela; deixa o id em JANELA.
iniciar_caixa() {
  "$CAIXA" "$@" >"$TMP/caixa.out" 2>"$TMP/caixa.err" &
  CPID=$!
  esperar 200 uma_janela || falha "a janela Tarvio não apareceu"
  JANELA=$(janelas_visiveis)
}

# O código de 4 números do minuto do relógio fixo (TARVIO_AGORA_FIXO, o do servidor, em UTC) da primeira loja da
# amostra: o que o celular do responsável mostraria.
codigo_do_minuto() {
  local loja segredo minuto mac
  loja=$(jq -r '.tabelas.empresas[0].id' "$SEMENTE")
  segredo=$(jq -r '.tabelas.empresas[0].segredo_codigo' "$SEMENTE")
  minuto=$(($(date -u -d "${TARVIO_AGORA_FIXO}Z" +%s) / 60))
  mac=$(printf '%s' "$loja:$minuto" | openssl dgst -sha256 -mac HMAC -macopt "hexkey:$segredo" | awk '{print $NF}')
  printf '%04d' $((16#${mac:0:8} % 10000))
}

# Fecha o caixa como o botão de fechar da janela; ele tem de sair sozinho e com 0 (um erro do ASan/UBSan sai com outro).
fechar_caixa() {
  local w rc
  for w in $(janelas_visiveis); do "$FECHAR" "$w"; done
  esperar 100 sh -c "! kill -0 $CPID 2>/dev/null" || falha "o caixa não terminou ao fechar a janela"
  wait "$CPID"
  rc=$?
  CPID=""
  [ "$rc" -eq 0 ] || falha "o caixa saiu com o código $rc"
}

# Captura da tela inteira em PNG, guardada na pasta das capturas.
capturar() {
  [ -n "${DISPLAY:-}" ] || return 0
  import -display "$DISPLAY" -window root "$CAPTURAS/$1.png" 2>/dev/null
}

# Cor "RRGGBB" de um ponto de uma captura.
cor_em() { identify -format "%[hex:p{$2,$3}]" "$1" 2>/dev/null; }

# A captura tem desenho (muitas cores, não um fundo liso).
captura_desenhada() {
  local cores
  cores=$(convert "$CAPTURAS/$1.png" -format %k info: 2>/dev/null)
  [ -n "$cores" ] && [ "$cores" -ge 50 ] || falha "captura $1 sem desenho ($cores cores)"
}

# O pedido de senha ao auth do substituto, com o resultado dado (200 aceito, 400 recusado).
pedido_senha() {
  grep '"caminho":"/auth/v1/token"' "$LOG_BACKEND" 2>/dev/null | grep '"consulta":"grant_type=password"' |
    grep -c "\"status\":$1"
}
senha_respondida() { [ "$(pedido_senha "$1")" -ge 1 ]; }

# Digita o CPF e a senha como uma pessoa e tecla Enter.
digitar_login() {
  xdotool type --window "$JANELA" --delay 20 "$1"
  xdotool key --window "$JANELA" Tab
  xdotool type --window "$JANELA" --delay 20 "$2"
  xdotool key --window "$JANELA" Return
}

# Na janela de venda (VENDA): teclas e texto como o caixa digita.
teclar() { xdotool key --window "$VENDA" --delay 60 "$@"; }
# O xdotool lê o texto pela localidade: sem uma UTF-8 (um "su -" numa máquina nova não tem LANG), recusa todo
# caractere fora do ASCII.
digitar() { LC_ALL=C.UTF-8 xdotool type --window "$VENDA" --delay 30 "$1"; }

# O caixa de verdade, o login da operadora de amostra e a janela de venda à vista no lugar do login (VENDA).
entrar_na_venda() {
  iniciar_caixa
  LOGIN=$JANELA
  digitar_login "$CPF_CAIXA" "$SENHA_CAIXA"
  esperar 300 venda_no_lugar || falha "a janela de venda não ficou à vista depois do login"
  VENDA=$(janelas_visiveis)
}

# A abertura num computador novo: o número do caixa (1) e o troco de R$ 100,00.
turno_aberto() { ls "$DADOS"/turno-*.json >/dev/null 2>&1; }

# Num computador que já é o caixa "001" (a abertura só pede o troco): o login da operadora de amostra, a janela de
# venda à vista em VENDA (em até <décimos de segundo>: a carga completa do catálogo) e o turno aberto com R$ 100,00.
entrar_e_abrir_o_001() {
  mkdir -p "$DADOS" && printf '001' >"$DADOS/caixa.txt"
  iniciar_caixa
  LOGIN=$JANELA
  digitar_login "$CPF_CAIXA" "$SENHA_CAIXA"
  esperar "$1" venda_no_lugar || falha "a janela de venda não ficou à vista depois do login (carga completa)"
  VENDA=$(janelas_visiveis)
  xdotool type --window "$VENDA" --delay 20 "10000"
  xdotool key --window "$VENDA" Return
  esperar 300 turno_aberto || falha "o caixa não abriu o turno"
}
abrir_caixa() {
  sleep 0.5
  digitar "1"
  teclar Tab
  digitar "10000"
  teclar Return
  esperar 300 turno_aberto || falha "o caixa não abriu o turno"
}

# Por enviar: na "fila", um arquivo sem o marcador ".ok" ao lado (as vendas enviadas saem para "enviadas"; a
# abertura e o fechamento enviados ficam, com o marcador).
por_enviar() {
  local f
  for f in "$DADOS"/fila/*; do
    [ -f "$f" ] && [ "${f%.ok}" = "$f" ] && [ ! -f "$f.ok" ] && basename "$f"
  done
}
fila_vazia() { [ -d "$DADOS/fila" ] && [ -z "$(por_enviar)" ]; }

# O diário do carrinho (DIAG) e os trabalhos que chegaram ao CUPS particular (SAIDA).
linhas_no_carrinho() { [ -f "$DIAG" ] && [ "$(wc -l <"$DIAG")" -ge "$1" ]; }
impressos() { ls "$SAIDA"/job-*.bin 2>/dev/null | wc -l; }
impressos_ao_menos() { [ "$(impressos)" -ge "$1" ]; }
