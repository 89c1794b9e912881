#!/usr/bin/env bash
# O caminho principal de um dia de caixa, com o programa de verdade sob o Xvfb, contra o substituto e um CUPS
# particular: login da operadora de amostra, abertura com R$ 100,00 (o número do caixa pedido na primeira vez),
# uma venda de dois itens (um deles por etiqueta de balança) paga em dinheiro com troco, outra de um item no
# cartão, uma sangria, e o fechamento com os valores contados. Depois, visto de fora: o substituto tem a abertura,
# as duas vendas com itens e pagamentos, a sangria e o fechamento com o esperado e o informado; a fila de
# impressão capturou os cupons, as duas vias da sangria e o relatório, byte a byte iguais aos gabaritos; e a
# "fila" do caixa não guarda nada por enviar.
# Uso: caixa_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar> <gabaritos>
source "$(dirname "$0")/comum.sh"
source "$(dirname "$0")/../comum/cupsd_particular.sh"
GABARITOS=$6
cupsd_ausente && { echo "cupsd/lpadmin ausentes (scripts/deps.sh instala cups-daemon e cups-client)"; exit 77; }
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"

# Datas de cupons e relatórios iguais a cada rodada (gancho das compilações de teste).
export TZ=UTC TARVIO_AGORA_FIXO=2026-01-31T14:00:00
export TARVIO_DIAG_CARRINHO=1
DIAG=$DADOS/carrinho-diag.log
SAIDA=$TMP/cups/saida

CUPSD_PID=""
encerrar_tudo() {
  [ -n "$CUPSD_PID" ] && kill "$CUPSD_PID" 2>/dev/null && wait "$CUPSD_PID" 2>/dev/null
  encerrar
}
trap encerrar_tudo EXIT

iniciar_tela
iniciar_backend --teste
iniciar_cupsd "$TMP/cups" >"$TMP/cupsd.out" 2>&1 || falha "o CUPS particular não subiu: $(cat "$TMP/cupsd.out")"

# Espera pelo que se vê de fora: linhas do carrinho, trabalhos impressos, arquivos da fila.
rest() { curl -sf --cacert "$CA" "$TARVIO_REST_URL/_teste/tabelas/$1"; }

entrar_na_venda

# Abertura: computador novo, o número do caixa é pedido; depois o troco de R$ 100,00.
abrir_caixa
capturar caixa-aberto

# Venda 1: um produto por código e o pão de queijo por etiqueta (R$ 3,20 a R$ 6,40/kg = 0,5 kg); dinheiro,
# R$ 50,00 recebidos.
digitar "7890001000375"
teclar Return
digitar "2003500003203"
teclar Return
esperar 100 linhas_no_carrinho 2 || falha "os dois itens da venda 1 não entraram no carrinho"
teclar F2
digitar "1"
digitar "50"
teclar Return
esperar 150 impressos_ao_menos 1 || falha "o cupom da venda 1 não foi impresso"
capturar venda1-troco
teclar Escape

# Venda 2: um produto, no cartão de débito.
digitar "7890001000740"
teclar Return
esperar 100 linhas_no_carrinho 3 || falha "o item da venda 2 não entrou no carrinho"
n=$(impressos)
teclar F2
digitar "2"
teclar Return
esperar 150 impressos_ao_menos $((n + 1)) || falha "o cupom da venda 2 não foi impresso"
capturar venda2

# Sangria de R$ 25,00 para o cofre (o valor se digita em reais): as duas vias num trabalho só.
n=$(impressos)
teclar F3
digitar "25"
teclar Tab
digitar "Cofre"
teclar Return
esperar 150 impressos_ao_menos $((n + 1)) || falha "o comprovante da sangria não foi impresso"

# Fechamento: dinheiro contado R$ 93,00 (esperado R$ 93,79), débito R$ 8,06, o resto zero.
n=$(impressos)
teclar F12
for v in 9300 806 0 0 0; do
  digitar "$v"
  teclar Return
done
esperar 150 impressos_ao_menos $((n + 2)) || falha "o relatório de fechamento e a gaveta não foram impressos"
esperar 300 uma_janela || falha "depois do fechamento a janela do login não voltou"
esperar 300 fila_vazia || falha "a fila do caixa ficou com arquivos por enviar: $(por_enviar)"
kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"

# ---- o substituto, visto de fora ----
# O que interessa de cada tabela, sem ids nem datas, em ordem fixa; comparado com banco.json dos gabaritos.
for t in caixa_sessoes caixa_movimentacoes pedidos pedido_itens pedido_pagamentos; do
  rest "$t" >"$TMP/$t.json" || falha "o substituto não devolveu $t"
done
jq -n --sort-keys \
  --slurpfile s "$TMP/caixa_sessoes.json" --slurpfile m "$TMP/caixa_movimentacoes.json" \
  --slurpfile p "$TMP/pedidos.json" --slurpfile i "$TMP/pedido_itens.json" --slurpfile g "$TMP/pedido_pagamentos.json" '
  ($s[0] | map({key: .id, value: .}) | from_entries) as $sessao |
  ($p[0] | map({key: .id, value: .total}) | from_entries) as $totalDo |
  {
    sessoes: [$s[0][] | {caixa_numero, valor_abertura, aberto_em, fechado_em, valor_fechamento_esperado,
                          valor_fechamento_informado, linhas: (.observacao_fechamento | fromjson | .linhas)}],
    movimentos: [$m[0][] | {tipo, valor, motivo, do_turno: ($sessao[.caixa_sessao_id] != null)}],
    pedidos: [$p[0][] | {total, subtotal, forma_pagamento, tipo_cartao, valor_recebido, troco, status, caixa}]
             | sort_by(.total),
    itens: [$i[0][] | {pedido_total: $totalDo[.pedido_id], produto_id, nome, quantidade, preco}]
           | sort_by(.pedido_total, .produto_id),
    pagamentos: [$g[0][] | {pedido_total: $totalDo[.pedido_id], forma, tipo_cartao, valor, recebido, troco}]
                | sort_by(.pedido_total)
  }' >"$TMP/banco.json" || falha "jq não leu as tabelas"
if ! diff -u "$GABARITOS/banco.json" "$TMP/banco.json"; then
  cp "$TMP/banco.json" "$CAPTURAS/banco-obtido.json"
  falha "o substituto não tem o dia de caixa esperado (obtido em $CAPTURAS/banco-obtido.json)"
fi

# ---- a impressora, vista de fora ----
# Na ordem: cupom da venda 1 (com o pulso da gaveta do dinheiro), cupom da venda 2, as duas vias da sangria,
# o relatório de fechamento e o pulso da gaveta do fechamento.
GABARITOS_PAPEL=(cupom-venda1 cupom-venda2 sangria fechamento gaveta)
mkdir -p "$CAPTURAS/impressos"
rm -f "$CAPTURAS"/impressos/*.bin
mapfile -t trabalhos < <(ls "$SAIDA" | grep '^job-[0-9]*\.bin$' | sort -t- -k2 -n)
for k in "${!trabalhos[@]}"; do
  nome=${GABARITOS_PAPEL[$k]:-extra-$k}
  cp "$SAIDA/${trabalhos[$k]}" "$CAPTURAS/impressos/$nome.bin"
done
[ "${#trabalhos[@]}" -eq "${#GABARITOS_PAPEL[@]}" ] ||
  falha "a impressora recebeu ${#trabalhos[@]} trabalho(s), esperados ${#GABARITOS_PAPEL[@]} (ver $CAPTURAS/impressos)"
for nome in "${GABARITOS_PAPEL[@]}"; do
  cmp "$GABARITOS/$nome.bin" "$CAPTURAS/impressos/$nome.bin" ||
    falha "$nome impresso difere do gabarito (obtido em $CAPTURAS/impressos/$nome.bin)"
done

fechar_caixa
echo "1 passed, 0 failed"
