#!/usr/bin/env bash
# O modo demo de verdade sob o Xvfb, com o programa numa pasta temporária: o carrinho de exemplo na tela, o cartão de
# Natal de demonstração e uma venda de exemplo. Depois dela nenhum arquivo da pasta de dados foi criado ou mudado além
# do registro de eventos (e do diário do carrinho que o teste liga), e nenhum "festa.txt" existe em lugar nenhum.
source "$(dirname "$0")/comum.sh"

iniciar_tela
DIAG=$DADOS/carrinho-diag.log
export TARVIO_DIAG_CARRINHO=1
# Nenhum servidor: o demo não chama nenhum.
export TARVIO_REST_URL=https://127.0.0.1:1 TARVIO_API_URL=https://127.0.0.1:1

iniciar_caixa --demo --demo-natal --tela-1024
VENDA=$JANELA
esperar 100 linhas_no_carrinho 3 || falha "o carrinho de exemplo não entrou"
linhas=$(awk '{ printf "%s %s %s;", $(NF-3), $(NF-1), $NF }' "$DIAG")
[ "$linhas" = "7891000100011 1.000 5.99;7892000200022 2.000 4.89;7894000400044 1.000 9.90;" ] ||
  falha "carrinho de exemplo diferente: $linhas"
sleep 2 # o relógio do caixa abre o cartão de Natal de demonstração
capturar demo-carrinho-natal
captura_desenhada demo-carrinho-natal

antes=$(cd "$DADOS" && find . -type f ! -name eventos.log ! -name carrinho-diag.log -exec md5sum {} + | sort)
teclar F2
digitar "1"
digitar "50"
teclar Return
venda_feita() { grep -q "Venda de EXEMPLO: não foi gravada nem enviada." "$DADOS/eventos.log" 2>/dev/null; }
esperar 100 venda_feita || falha "a venda de exemplo não terminou"
capturar demo-venda
teclar Escape
fechar_caixa

depois=$(cd "$DADOS" && find . -type f ! -name eventos.log ! -name carrinho-diag.log -exec md5sum {} + | sort)
[ "$antes" = "$depois" ] || falha "o demo mudou arquivos da pasta de dados: antes [$antes] depois [$depois]"
[ -z "$depois" ] || falha "o demo criou arquivos na pasta de dados: $depois"
[ -f "$DADOS/eventos.log" ] || falha "sem registro de eventos"
festas=$(find "$TMP" -name festa.txt -o -name aniversario.txt)
[ -z "$festas" ] || falha "o demo gravou $festas"
ls "$TMP/prog" | grep -qv '^tarvionativo$' && falha "o demo gravou ao lado do executável: $(ls "$TMP/prog")"

# O cartão de demonstração de cada chave: o "Obrigado!" o fecha e ele não volta nas voltas seguintes do relógio.
# O botão é pintado na cor de destaque do cartão; a amostra fica à esquerda do texto dele.
for caso in natal:C8202B anonovo:5B2BC4 aniversario:7B3FE4; do
  iniciar_caixa --demo "--demo-${caso%%:*}" --tela-1024
  VENDA=$JANELA
  read -r largura altura < <(xwininfo -id "$VENDA" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
  botao_y=$(((altura - 530) / 2 + 530 - 73))
  botao_festa() {
    import -window "$VENDA" "$TMP/f.png" 2>/dev/null &&
      [ "$(cor_em "$TMP/f.png" $((largura / 2 - 82)) "$botao_y" | cut -c1-6)" = "${caso#*:}" ]
  }
  sem_botao_festa() { ! botao_festa; }
  esperar 100 botao_festa || falha "o cartão de --demo-${caso%%:*} não apareceu"
  xdotool mousemove --window "$VENDA" $((largura / 2)) "$botao_y" click 1
  esperar 30 sem_botao_festa || falha "o Obrigado! não fechou o cartão de --demo-${caso%%:*}"
  for _ in $(seq 10); do
    sleep 0.5
    sem_botao_festa || falha "o cartão de --demo-${caso%%:*} voltou depois do Obrigado!"
  done
  capturar "demo-${caso%%:*}-fechado"
  fechar_caixa
done
echo "OK: demo sem gravar nada"
