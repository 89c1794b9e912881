#!/usr/bin/env bash
# A troca na partida com o executável de verdade, numa cópia gravável numa pasta temporária sob o Xvfb: uma versão
# mais nova pronta em "atualiza" (o programa pequeno dos testes, anunciado como 0.1.94) é posta no lugar e iniciada
# com os mesmos parâmetros, e esta partida sai com 0; com o SHA-1 errado ou um arquivo que não abre, o executável
# fica byte a byte o de antes e é ele que abre a janela.
set -u
BIN=$1
FILHO=$2
FECHAR=$3
tmp=$(mktemp -d)
xpid=""
pid=""
limpar() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$tmp"
}
trap limpar EXIT
falha() { echo "FALHOU: $*"; exit 1; }
janela_tarvio() { xwininfo -root -children 2>/dev/null | awk '$2 == "\"Tarvio\":" { print $1; exit }'; }

export XDG_DATA_HOME=$tmp/dados XDG_RUNTIME_DIR=$tmp/run ASAN_OPTIONS=detect_leaks=0
mkdir -p "$XDG_RUNTIME_DIR" "$tmp/prog" && chmod 700 "$XDG_RUNTIME_DIR" && chmod 755 "$tmp/prog" # a troca recusa pasta aberta a outros
exe=$tmp/prog/tarvionativo
atualiza=$XDG_DATA_HOME/tarvionativo/atualiza

# Tela própria: o Xvfb escolhe um número livre e o escreve no descritor 3 (um número escolhido aqui pelo /tmp pode
# estar com um Xvfb que não deixa rastro neste /tmp, como o de um chroot, e o teste falaria com ele). -noreset: sem
# ele o Xvfb se reinicia quando a última conexão fecha e derruba a seguinte.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$tmp/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 300); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || falha "o Xvfb não subiu"
export DISPLAY=:$(head -1 "$tmp/display")
for _ in $(seq 300); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# "novo.exe" e "novo.json" como o conferidor os deixa. $1: arquivo; $2: sha1 ("" = o de verdade).
pronto() {
  mkdir -p "$atualiza"
  cp "$1" "$atualiza/novo.exe"
  local sha=${2:-$(sha1sum "$1" | cut -d' ' -f1)}
  printf '{"versao":"0.1.94","tamanho":%s,"sha1":"%s"}' "$(stat -c %s "$1")" "$sha" >"$atualiza/novo.json"
}
do_zero() {
  rm -rf "$tmp/prog"/* "$atualiza"
  cp "$BIN" "$exe" && chmod 0755 "$exe"
}

# 1. A troca: a cópia nova roda com os mesmos parâmetros e o pid desta; esta sai com 0.
do_zero
pronto "$FILHO"
"$exe" --tela-1024 >"$tmp/saida" 2>&1 &
velho_pid=$!
wait $velho_pid; rc=$?
[ $rc -eq 0 ] || falha "a partida com a troca saiu com $rc: $(tail -3 "$tmp/saida")"
for _ in $(seq 50); do [ -e "$exe.rodou" ] && break; sleep 0.1; done
[ -e "$exe.rodou" ] || falha "a cópia nova não rodou"
grep -qx "arg=--tela-1024" "$exe.rodou" || falha "a cópia nova sem os parâmetros: $(cat "$exe.rodou")"
grep -qx "pid_anterior=$velho_pid" "$exe.rodou" || falha "a cópia nova sem o pid anterior: $(cat "$exe.rodou")"
grep -qx "herdados=0" "$exe.rodou" || falha "a cópia nova herdou descritores: $(cat "$exe.rodou")"
cmp -s "$exe" "$FILHO" || falha "o executável não é o novo"
[ "$(stat -c %a "$exe")" = 755 ] || falha "o executável novo perdeu o modo: $(stat -c %a "$exe")"
cmp -s "$exe.velho" "$BIN" || falha "o antigo não ficou como .velho"
[ ! -e "$exe.novo" ] || falha "sobrou .novo"
[ -z "$(ls -A "$atualiza" 2>/dev/null)" ] || falha "sobrou em atualiza: $(ls "$atualiza")"

# 2. Trocas que não podem acontecer: o antigo, igual byte a byte, abre a janela.
velho_abre() {
  local caso=$1 wid=""
  "$exe" --tela-1024 >"$tmp/saida" 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    wid=$(janela_tarvio)
    [ -n "$wid" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$wid" ] || falha "$caso: a versão de antes não abriu ($(tail -3 "$tmp/saida"))"
  cmp -s "$exe" "$BIN" || falha "$caso: o executável mudou"
  [ ! -e "$exe.novo" ] || falha "$caso: sobrou .novo"
  [ ! -e "$exe.velho" ] || falha "$caso: sobrou .velho"
  "$FECHAR" "$wid"
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid
  pid=""
}
do_zero
pronto "$FILHO" 0000000000000000000000000000000000000000
velho_abre "sha1 errado"
do_zero
printf 'isto não é um programa\n' >"$tmp/lixo"
pronto "$tmp/lixo"
velho_abre "arquivo que não abre"
grep -q "versao anterior de volta" "$XDG_DATA_HOME/tarvionativo/eventos.log" ||
  falha "a volta da versão anterior não foi registrada"
echo "1 passed, 0 failed"
