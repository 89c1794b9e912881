#!/usr/bin/env bash
# Leitor de código de barras na velocidade dele: logado contra o substituto, 13 dígitos + Enter a 5 ms por tecla,
# 50 vezes seguidas (e mais 20 pelo teclado do servidor X), alternando produtos da amostra cujos códigos diferem em poucos dígitos (um dígito perdido ou
# trocado vira outro código). Cada leitura tem de pôr no carrinho exatamente o produto lido, na ordem.
# O carrinho é visto de fora pelo diagnóstico TARVIO_DIAG_CARRINHO das compilações de teste ("carrinho-diag.log").
# Uso: leitor_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
export TARVIO_DIAG_CARRINHO=1
DIAG=$DADOS/carrinho-diag.log

# código, id e preço de produtos da amostra vendidos por unidade, sem preço digitado no caixa.
PRODUTOS=(
  "7890001000375 prod-0001 15.59"
  "7890001000740 prod-0002 8.06"
  "7890001001112 prod-0003 29.82"
  "7890001046250 prod-0125 4.21"
  "7890001111002 prod-0300 40.52"
)
LEITURAS=50
TOTAL=$((LEITURAS + 20))

iniciar_tela
iniciar_backend
# Este computador já é o caixa "001": a abertura só pede o troco.
mkdir -p "$DADOS" && printf '001' >"$DADOS/caixa.txt"
iniciar_caixa
LOGIN=$JANELA
digitar_login "$CPF_CAIXA" "$SENHA_CAIXA"
esperar 300 venda_no_lugar || falha "a janela de venda não ficou à vista depois do login"
VENDA=$(janelas_visiveis)

# Sem turno aberto, a venda começa pela abertura do caixa: troco de R$ 100,00 e Enter.
xdotool type --window "$VENDA" --delay 20 "10000"
xdotool key --window "$VENDA" Return
esperar 300 turno_aberto || falha "o caixa não abriu o turno"

pedidos_antes=$(wc -l <"$LOG_BACKEND")

# As leituras seguidas, sem esperar o caixa entre uma e outra, como um leitor faz: as 50 primeiras entregues à
# janela (xdotool --window), as outras pelo teclado do servidor X (XTEST), o caminho de um leitor USB de verdade,
# com o foco na janela de venda.
esperado=$TMP/esperado
: >"$esperado"
for i in $(seq "$TOTAL"); do
  read -r codigo id preco <<<"${PRODUTOS[$(((i - 1) % ${#PRODUTOS[@]}))]}"
  if [ "$i" -le "$LEITURAS" ]; then
    xdotool type --window "$VENDA" --delay 5 "$codigo"
    xdotool key --window "$VENDA" Return
  else
    [ "$i" -eq $((LEITURAS + 1)) ] && xdotool windowfocus "$VENDA"
    xdotool type --delay 5 "$codigo"
    xdotool key Return
  fi
  echo "$i $i $codigo $id 1.000 $preco" >>"$esperado"
done

todas_entraram() { [ -f "$DIAG" ] && [ "$(wc -l <"$DIAG")" -ge "$TOTAL" ]; }
esperar 300 todas_entraram
capturar venda-leituras
[ -f "$DIAG" ] || falha "sem $DIAG: compilação sem o diagnóstico (sem TARVIO_GANCHOS_TESTE) ou nenhuma linha entrou"
# Sem a data e a hora do começo de cada linha.
cut -d' ' -f3- "$DIAG" >"$TMP/obtido"
if ! diff -u "$esperado" "$TMP/obtido" >"$TMP/diferenca"; then
  head -40 "$TMP/diferenca"
  falha "o carrinho não tem exatamente os $TOTAL produtos lidos"
fi
kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu durante as leituras"
# Nenhum aviso nem diálogo no caminho (produto não encontrado, código recusado).
grep -E " (aviso|janela): " "$DADOS/eventos.log" && falha "leitura com aviso ou diálogo"
# Códigos do catálogo baixado no login se acham no caixa, sem ir ao servidor a cada leitura (a sincronia, que
# pede os mudados desde a marca a cada 20 s, não conta).
tail -n +"$((pedidos_antes + 1))" "$LOG_BACKEND" | grep -E '"caminho":"(/rest/v1/produtos|/api/pdv/gtin)"' |
  grep -v '"consulta":"[^"]*&atualizado_em=gt\.' &&
  falha "leitura de código conhecido foi buscar no servidor"
captura_desenhada venda-leituras

fechar_caixa
echo "1 passed, 0 failed"
