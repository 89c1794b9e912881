#!/usr/bin/env bash
# Cancelamentos com o programa de verdade sob o Xvfb, contra o substituto (a loja de amostra exige o responsável) e
# um CUPS particular: um item excluído com o código do minuto ("ITEM CANCELADO"), o F8 com duas linhas ("VENDA
# CANCELADA" numerado, com o total) e duas vendas finalizadas canceladas pelo F9 com o celular do gerente liberando
# sem tecla nenhuma, uma com o número e uma cujo registro não o tem ("Venda das"); depois, na mesma sessão, o papel
# de 32 colunas escolhido no F7 e de novo o item, o carrinho e a venda sem número. Os papéis são os dos gabaritos,
# byte a byte. Por fim, com o cancelamento no servidor armado para falhar, a liberação do celular faz uma chamada
# só até o Enter.
# Uso: cancela_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar> <gabaritos>
# TARVIO_REESCREVER_GOLDENS=1 regrava os gabaritos com o que saiu.
source "$(dirname "$0")/comum.sh"
source "$(dirname "$0")/../comum/cupsd_particular.sh"
GABARITOS=$6
cupsd_ausente && { echo "cupsd/lpadmin ausentes (scripts/deps.sh instala cups-daemon e cups-client)"; exit 77; }
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"
command -v openssl >/dev/null || falha "falta openssl"

export TZ=UTC TARVIO_AGORA_FIXO=2026-01-31T14:00:00
# Os números do papel nunca vêm do formato do processo: com pt_BR (quando a máquina o tem) sai o mesmo gabarito.
if locale -a 2>/dev/null | grep -qi '^pt_BR.utf'; then export LC_ALL=pt_BR.UTF-8; else export LC_ALL=C.UTF-8; fi
export TARVIO_DIAG_CARRINHO=1 TARVIO_DIAG_CONFIG=1 TARVIO_DIAG_F9=1
DIAG=$DADOS/carrinho-diag.log
ITENS=$DADOS/config-diag.txt
SAIDA=$TMP/cups/saida

CUPSD_PID=""
encerrar_tudo() {
  [ -n "$CUPSD_PID" ] && kill "$CUPSD_PID" 2>/dev/null && wait "$CUPSD_PID" 2>/dev/null
  encerrar
}
trap encerrar_tudo EXIT

teste_post() {
  curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d "$2" "$TARVIO_REST_URL/_teste/$1"
}
pedidos_ao_celular() {
  curl -sf --cacert "$CA" "$TARVIO_REST_URL/_teste/tabelas/cancelamento_pedidos" | jq "[.[] | select(.tipo == \"$1\")] | length"
}
ha_pedido_de_venda() { [ "$(pedidos_ao_celular venda_concluida)" -ge "$1" ]; }
# Quantos já houve de cada coisa: as linhas do diário do carrinho, os pedidos de venda ao celular, as vendas
# subidas e as canceladas pelo celular.
LINHAS=0 PEDIDOS=0 ENVIADAS=0 CANCELADAS=0
chamadas_cancelar() { grep -c '"caminho":"/rest/v1/rpc/cancelar_venda_pdv"' "$LOG_BACKEND" 2>/dev/null || true; }
vendas_enviadas() { ls "$DADOS"/fila/enviadas/*.json 2>/dev/null | wc -l; }
enviadas_ao_menos() { [ "$(vendas_enviadas)" -ge "$1" ]; }
canceladas_pelo_celular() {
  cat "$DADOS"/fila/enviadas/*.json "$DADOS"/fila/*.json 2>/dev/null |
    jq -s '[.[] | select(.pedido.status == "cancelado" and .local.cancelamento.quem == "Marta (pelo celular)")] | length'
}
canceladas_ao_menos() { [ "$(canceladas_pelo_celular)" -ge "$1" ]; }

# O trabalho mais novo da impressora vira <nome>.bin nas capturas e é comparado com o gabarito.
GUARDADOS=()
guardar() {
  local ultimo
  mkdir -p "$CAPTURAS/impressos"
  ultimo=$(ls "$SAIDA" | grep '^job-[0-9]*\.bin$' | sort -t- -k2 -n | tail -1)
  cp "$SAIDA/$ultimo" "$CAPTURAS/impressos/$1.bin"
  GUARDADOS+=("$1")
}

# O botão "Cancelar" da venda ativa mais nova da lista do dia: a lista tem carrinhos e vendas canceladas de alturas
# diferentes (e a ordem dos empates de horário muda), então o clique desce a coluna dos botões até o registro de
# diagnóstico do F9 dizer que o cancelamento abriu. Um clique numa linha só a seleciona.
cliques_cancelar() { { cat "$DADOS/f9-diag.log" 2>/dev/null || true; } | grep -c ' cancelar$' || true; }
clicar_cancelar_primeira() {
  local largura antes y
  largura=$(xwininfo -id "$VENDA" | awk '/Width:/ { print $2 }')
  antes=$(cliques_cancelar)
  for _ in 1 2 3; do
    for y in $(seq 140 16 700); do
      xdotool mousemove --window "$VENDA" $((largura - 77)) "$y" click 1
      sleep 0.15
      [ "$(cliques_cancelar)" -gt "$antes" ] && return 0
    done
  done
  falha "o clique no Cancelar não abriu o formulário"
}

# O F9 trancado destrancado com a senha do gerente.
abrir_vendas_do_dia() {
  teclar F9
  sleep 0.5
  teclar Return
  digitar "gerente2025"
  teclar Return
  sleep 1.5
}

vender() {
  local n
  n=$(impressos)
  digitar "7890001000375"
  teclar Return
  LINHAS=$((LINHAS + 1))
  esperar 100 linhas_no_carrinho $LINHAS || falha "o item da venda não entrou no carrinho"
  teclar F2
  digitar "1"
  digitar "50"
  teclar Return
  esperar 150 impressos_ao_menos $((n + 1)) || falha "o cupom da venda não foi impresso"
  teclar Escape
  ENVIADAS=$((ENVIADAS + 1))
  esperar 300 enviadas_ao_menos $ENVIADAS || falha "a venda não subiu ao servidor"
}

# A venda ativa (só há uma de cada vez) perde o número no registro, como uma gravada sem ele.
tirar_numero() {
  local f
  for f in "$DADOS"/fila/enviadas/*.json; do
    jq -e '.pedido.status == "concluido"' "$f" >/dev/null || continue
    jq -c 'del(.local.cupom)' "$f" >"$TMP/sem-numero.json" && mv "$TMP/sem-numero.json" "$f"
    return 0
  done
  falha "nenhuma venda ativa em enviadas"
}

# No F9, o cancelamento da primeira venda com o motivo digitado; o pedido tem de chegar ao celular.
pedir_cancelamento_ao_celular() {
  abrir_vendas_do_dia
  clicar_cancelar_primeira
  sleep 0.5
  digitar "cliente desistiu"
  teclar Return
  PEDIDOS=$((PEDIDOS + 1))
  esperar 150 ha_pedido_de_venda $PEDIDOS || falha "o pedido não chegou ao celular"
}

# A venda ativa cancelada pelo F9 com o celular liberando; o comprovante vira <nome>.bin. Com um segundo argumento
# não vazio, captura a tela esperando o celular e depois de cancelada.
cancelar_pelo_celular() {
  local n
  n=$(impressos)
  pedir_cancelamento_ao_celular
  [ -n "${2:-}" ] && capturar cancelamento-aguardando
  teste_post celular '{"acao":"liberar","id":"ultimo","nome":"Marta"}' >/dev/null || falha "o celular não liberou"
  CANCELADAS=$((CANCELADAS + 1))
  esperar 150 canceladas_ao_menos $CANCELADAS || falha "a liberação do celular não cancelou a venda"
  esperar 150 impressos_ao_menos $((n + 1)) || falha "o comprovante da venda cancelada não foi impresso"
  guardar "$1"
  [ -n "${2:-}" ] && capturar cancelamento-feito
  teclar Escape
  sleep 0.5
}

# O item excluído e o carrinho cancelado na largura do momento; $1 é o sufixo dos gabaritos.
carrinhos() {
  local n
  # ---- um item excluído com o código do minuto: "ITEM CANCELADO" ----
  digitar "7890001000740"
  teclar Return
  digitar "7890001000375"
  teclar Return
  LINHAS=$((LINHAS + 2))
  esperar 100 linhas_no_carrinho $LINHAS || falha "os dois itens não entraram no carrinho"
  n=$(impressos)
  teclar Delete
  sleep 0.5
  digitar "$(codigo_do_minuto)"
  teclar Return
  esperar 150 impressos_ao_menos $((n + 1)) || falha "o comprovante do item não foi impresso"
  guardar "item-cancelado$1"

  # ---- F8 com duas linhas (a venda já tem quem liberou): "VENDA CANCELADA" ----
  digitar "7890001000740"
  teclar Return
  LINHAS=$((LINHAS + 1))
  esperar 100 linhas_no_carrinho $LINHAS || falha "o terceiro item não entrou no carrinho"
  teclar F8
  sleep 1
  teclar Return
  esperar 150 impressos_ao_menos $((n + 2)) || falha "o comprovante do carrinho não foi impresso"
  guardar "carrinho-cancelado$1"
}

# O F7 com as 58 mm (32 colunas): o item 10 do painel, visto pelo diagnóstico dele.
linha_item() { [ -f "$ITENS" ] && awk -v c="$1" '$1 == c' "$ITENS" | head -1; }
painel_aberto() { [ -s "$ITENS" ]; }
painel_fechado() { [ -f "$ITENS" ] && [ ! -s "$ITENS" ]; }
papel_de_32() {
  teclar F7
  esperar 100 painel_aberto || falha "o F7 não abriu as configurações"
  esperar 30 test -n "$(linha_item 10)" || falha "o item das 58 mm não apareceu: $(cat "$ITENS")"
  set -- $(linha_item 10)
  xdotool mousemove --sync $((($2 + $4) / 2)) $((($3 + $5) / 2)) click 1
  esperar 50 grep -qx "colunas=32" "$DADOS/config.ini" || falha "o F7 não gravou 32 colunas: $(cat "$DADOS/config.ini")"
  teclar Escape
  esperar 50 painel_fechado || falha "o F7 não fechou"
}

iniciar_tela
iniciar_backend --teste
iniciar_cupsd "$TMP/cups" >"$TMP/cupsd.out" 2>&1 || falha "o CUPS particular não subiu: $(cat "$TMP/cupsd.out")"

entrar_na_venda
abrir_caixa

carrinhos ""
# ---- vendas finalizadas, canceladas pelo F9 com o celular liberando: com número e sem ----
vender
cancelar_pelo_celular venda-cancelada capturar
vender
tirar_numero
cancelar_pelo_celular venda-sem-numero

# ---- as mesmas em 32 colunas (a venda com número nessa largura fica no teste dos comprovantes) ----
papel_de_32
carrinhos -32
vender
tirar_numero
cancelar_pelo_celular venda-sem-numero-32

# ---- a liberação chega com o cancelamento no servidor armado para falhar: uma chamada até o Enter ----
vender
armar_falha '{"metodo":"POST","caminho":"/rest/v1/rpc/cancelar_venda_pdv","vezes":10,"status":500,"corpo":"\"erro: travado\""}'
antes=$(chamadas_cancelar)
pedir_cancelamento_ao_celular
teste_post celular '{"acao":"liberar","id":"ultimo","nome":"Marta"}' >/dev/null || falha "o celular não liberou"
esperar 100 sh -c "[ \$(grep -c '\"caminho\":\"/rest/v1/rpc/cancelar_venda_pdv\"' '$LOG_BACKEND') -gt $antes ]" ||
  falha "a liberação não tentou cancelar"
sleep 3 # seis tiques do relógio do caixa: nenhum pode tentar de novo
[ "$(chamadas_cancelar)" -eq $((antes + 1)) ] || falha "a liberação tentou $(($(chamadas_cancelar) - antes)) vezes sem Enter"
capturar cancelamento-falhou
teclar Return
esperar 100 sh -c "[ \$(grep -c '\"caminho\":\"/rest/v1/rpc/cancelar_venda_pdv\"' '$LOG_BACKEND') -gt $((antes + 1)) ]" ||
  falha "o Enter não tentou de novo"
kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"

for nome in "${GUARDADOS[@]}"; do
  if [ "${TARVIO_REESCREVER_GOLDENS:-}" = 1 ]; then
    cp "$CAPTURAS/impressos/$nome.bin" "$GABARITOS/$nome.bin"
    continue
  fi
  cmp "$GABARITOS/$nome.bin" "$CAPTURAS/impressos/$nome.bin" ||
    falha "$nome difere do gabarito (obtido em $CAPTURAS/impressos/$nome.bin)"
done

teclar Escape Escape
fechar_caixa
echo "1 passed, 0 failed"
