#!/usr/bin/env bash
# O executável de verdade sob o Xvfb: abre a janela "Tarvio", uma segunda partida a traz de volta e sai com 0,
# fechar a janela encerra o programa sem "erro.txt"; sem tela e sem pasta de dados, uma mensagem clara.
set -u
BIN=$1
FECHAR=$2
tmp=$(mktemp -d)
xpid=""
pid=""
limpar() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$tmp"
}
trap limpar EXIT
falha() { echo "FALHOU: $*"; [ -f "$tmp/primeiro.err" ] && tail -5 "$tmp/primeiro.err"; exit 1; }
# Id da janela de nível superior com o título exato "Tarvio" (vazio se não houver).
janela_tarvio() { xwininfo -root -children 2>/dev/null | awk '$2 == "\"Tarvio\":" { print $1; exit }'; }
# Espera até 15 s pela janela "Tarvio" e diz o id dela (vazio se não veio).
esperar_tarvio() {
  local id=""
  for _ in $(seq 300); do
    id=$(janela_tarvio)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}

export XDG_DATA_HOME=$tmp/dados XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Bibliotecas do sistema (fontconfig, X11) deixam memória viva ao sair; vazamentos nossos os testes unitários pegam.
export ASAN_OPTIONS=detect_leaks=0
erro_txt=$(dirname "$BIN")/erro.txt
rm -f "$erro_txt"

# Sem tela: uma linha que diz como rodar sob o Xvfb.
saida=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$BIN" 2>&1); rc=$?
[ $rc -ne 0 ] || falha "sem tela deveria sair com erro"
echo "$saida" | grep -q "xvfb-run" || falha "sem tela, mensagem sem xvfb-run: $saida"
[ "$(echo "$saida" | wc -l)" -eq 1 ] || falha "sem tela, mais de uma linha: $saida"

# Tela própria: o Xvfb escolhe um número livre e o escreve no descritor 3 (um número escolhido aqui pelo /tmp pode
# estar com um Xvfb que não deixa rastro neste /tmp, como o de um chroot, e o teste falaria com ele). -noreset: sem
# ele o Xvfb se reinicia quando a última conexão fecha e derruba a seguinte.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 300); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || falha "o Xvfb não subiu"
export DISPLAY=:$(head -1 "$tmp/display")
for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Pasta de dados sem gravação: a caixa de erro (desenhada pelo próprio caixa, sem zenity nem fontes do X) e a
# mesma linha na saída de erro; fechar a caixa, pelo Enter ou pelo botão de fechar da janela, encerra com 1.
caixa_da_pasta() {
  local como=$1 caixa
  XDG_DATA_HOME=/proc/sem-gravacao timeout 30 "$BIN" >"$tmp/saida" 2>&1 &
  pid=$!
  caixa=$(esperar_tarvio)
  [ -n "$caixa" ] || falha "a caixa de erro da pasta de dados não apareceu"
  if [ "$como" = enter ]; then
    xdotool windowfocus --sync "$caixa" && xdotool key Return
  else
    "$FECHAR" "$caixa"
  fi
  wait $pid; rc=$?
  pid=""
  [ $rc -eq 1 ] || falha "pasta de dados sem gravação, caixa fechada por $como: código $rc ($(cat "$tmp/saida"))"
  grep -q "pasta de dados" "$tmp/saida" || falha "pasta de dados sem gravação: $(cat "$tmp/saida")"
}
caixa_da_pasta enter
caixa_da_pasta fechar

"$BIN" 2>"$tmp/primeiro.err" &
pid=$!
wid=$(esperar_tarvio)
[ -n "$wid" ] || falha "janela Tarvio não apareceu"

# A segunda partida traz a primeira de volta e sai com 0 em cerca de 5 s.
xdotool windowunmap "$wid"
sleep 0.3
inicio=$(date +%s%N)
timeout 30 "$BIN"; rc=$?
ms=$(( ($(date +%s%N) - inicio) / 1000000 ))
[ $rc -eq 0 ] || falha "segunda partida saiu com $rc"
[ $ms -lt 8000 ] || falha "segunda partida levou $ms ms"
kill -0 $pid 2>/dev/null || falha "a primeira cópia morreu"
visivel=""
for _ in $(seq 30); do
  xwininfo -id "$wid" | grep -q "IsViewable" && { visivel=1; break; }
  sleep 0.1
done
[ -n "$visivel" ] || falha "a janela não voltou depois da segunda partida"

# Fechar a janela encerra o programa, sem "erro.txt".
"$FECHAR" "$wid"
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && falha "o programa não terminou ao fechar a janela"
wait $pid; rc=$?
pid=""
[ $rc -eq 0 ] || falha "saída com código $rc"
[ ! -e "$erro_txt" ] || falha "erro.txt criado: $(cat "$erro_txt")"
[ ! -e "$XDG_DATA_HOME/tarvionativo/erro.txt" ] || falha "erro.txt criado na pasta de dados"
[ ! -e "$XDG_DATA_HOME/tarvionativo/aberto.flag" ] || falha "aberto.flag ficou depois da saída limpa"
echo "1 passed, 0 failed"
