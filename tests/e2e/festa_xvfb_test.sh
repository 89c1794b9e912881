#!/usr/bin/env bash
# O Natal pelo relógio do servidor, com o programa numa pasta temporária: o cartão aparece uma vez, não volta quando
# o minuto dele acaba nem depois de fechar e abrir o caixa no mesmo dia; "festa.txt" guarda a festa uma vez.
# Uso: festa_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"

iniciar_tela
iniciar_backend --teste

# O servidor no dia de Natal deste ano (meio-dia), o caixa segue o "Date" dele.
ano=$(date +%Y)
natal=$(date -d "$ano-12-25 12:00" +%s)
agora=$(date +%s)
curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d "{\"deslocamentoSeg\":$((natal - agora))}" \
  "$TARVIO_REST_URL/_teste/data" >/dev/null || falha "o substituto não mudou a data"
CHAVE="${ano}1225|1|ana caixa"

# O cartão de Natal (tela de 1280 × 800): a faixa vermelha no alto do cartão, onde a neve nunca cai.
cartao_na_tela() {
  import -window root "$TMP/f.png" 2>/dev/null && [ "$(cor_em "$TMP/f.png" 331 200)" = C8202B ]
}
sem_cartao() { ! cartao_na_tela; }

entrar_na_venda
abrir_caixa
esperar 200 cartao_na_tela || falha "o cartão de Natal não apareceu"
capturar festa-natal
[ "$(cat "$TMP/prog/festa.txt")" = "$CHAVE" ] || falha "festa.txt: $(cat "$TMP/prog/festa.txt")"

# O minuto do cartão acaba; ele não volta.
esperar 250 sem_cartao || falha "o cartão não fechou sozinho"
sleep 3
sem_cartao || falha "o cartão voltou depois do minuto dele"

# Outra partida no mesmo dia: nada de cartão, e o arquivo continua com uma linha.
fechar_caixa
entrar_na_venda
sleep 4
sem_cartao || falha "o cartão voltou depois de abrir o caixa de novo"
capturar festa-depois
[ "$(cat "$TMP/prog/festa.txt")" = "$CHAVE" ] || falha "festa.txt mudou: $(cat "$TMP/prog/festa.txt")"
fechar_caixa
echo "OK: Natal uma vez"
