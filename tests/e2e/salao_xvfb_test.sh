#!/usr/bin/env bash
# O salão com o programa de verdade sob o Xvfb, contra o substituto com o restaurante de amostra: o caixa "002"
# (modo salão) abre no salão assim que o turno abre; a mesa 3 passa pelo diálogo do rodízio e abre à la carte, o
# caixa lança um prato, o celular do garçom lança uma bebida com complemento, "Fechar conta" e F2 levam ao
# pagamento (a desistência deixa a conta aberta) e o F2 de novo ao dinheiro: a venda gravada tem os dois itens e a taxa de serviço, e a conta fica "fechada" com o id
# do pedido. Depois: a mesa 1 no rodízio, a mesa 5 transferida para a 8 e a 8 juntada na 9; o caixa reaberto com o
# turno do 002 aberto volta direto ao salão.
# Os glifos "☰", "−" e "✓" das capturas são desenhados de verdade (um caractere sem fonte na mesma tela dá o
# quadradinho que o teste sabe reconhecer).
# Uso: salao_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
source "$(dirname "$0")/glifos.sh"
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"
LOJA=0b0c5a2e-0000-4000-8000-000000000101
CPF_CAIXA="caixa@restaurante.tarvio.test"
SENHA_CAIXA="caixa2025"
GARCOM="garcom@restaurante.tarvio.test"

tabela() { curl -sf --cacert "$CA" "$TARVIO_REST_URL/_teste/tabelas/$1"; }
# Uma chamada REST como um usuário da loja (o celular do garçom); imprime {status, corpo}.
como() {
  curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d "$1" "$TARVIO_REST_URL/_teste/como"
}
# O id da conta aberta da mesa n (vazio sem ela).
conta_da_mesa() {
  tabela contas | jq -r --arg n "$1" '[.[] | select(.tipo == "mesa" and .referencia == $n and .status == "aberta")][0].id // empty'
}
mesa_aberta() { [ -n "$(conta_da_mesa "$1")" ]; }
itens_da_conta() { tabela conta_itens | jq --arg c "$1" '[.[] | select(.conta_id == $c and .status == "ativo")] | length'; }
itens_ao_menos() { [ "$(itens_da_conta "$1")" -ge "$2" ]; }

# A tela no lugar: as coordenadas dos cliques são as do desenho do salão numa janela do tamanho da tela.
clicar() { xdotool mousemove --window "$VENDA" "$1" "$2" click 1; sleep 0.25; }
# O centro do cartão da mesa n: sete colunas de 150 px com 14 de vão, centradas; a grade começa 16 px abaixo do
# cabeçalho de 88 px (sem faixa de mensagem).
mesa_x() { echo $((X0_MESAS + ($1 - 1) % COLUNAS * 164 + 75)); }
mesa_y() { echo $((104 + ($1 - 1) / COLUNAS * 126 + 56)); }
clicar_mesa() { clicar "$(mesa_x "$1")" "$(mesa_y "$1")"; }

# A cor de um ponto da tela agora.
cor_agora() {
  import -display "$DISPLAY" -window root "$TMP/olhar.png" 2>/dev/null
  cor_em "$TMP/olhar.png" "$1" "$2"
}
# O salão à vista, sem véu nem diálogo: o cabeçalho escuro.
no_salao() { [ "$(cor_agora 300 44)" = 1F2937 ]; }
# O painel da conta à vista: a faixa azul do título no alto da direita.
conta_na_tela() { [ "$(cor_agora $((LARGURA - 30)) 6)" = 2E9CDB ]; }
# O diálogo do rodízio: o fundo branco da caixa no meio da tela, sobre o véu.
rodizio_na_tela() { [ "$(cor_agora $((LARGURA / 2)) $((ALTURA / 2 - 180)))" = FFFFFF ]; }

iniciar_tela
iniciar_backend --teste
entrar_na_venda
LARGURA=$(xwininfo -id "$VENDA" | awk '/Width:/ { print $2 }')
ALTURA=$(xwininfo -id "$VENDA" | awk '/Height:/ { print $2 }')
COLUNAS=$(((LARGURA - 34) / 164))
X0_MESAS=$(((LARGURA - (COLUNAS * 150 + (COLUNAS - 1) * 14)) / 2))
PAINEL=$(awk -v w="$LARGURA" 'BEGIN { m = int(w * 0.44 + 0.5); if (m < 380) m = 380; n = int(w * 0.46 + 0.5);
  print (m < n ? m : n) }')
PL=$((LARGURA - PAINEL + 20)) PR=$((LARGURA - 20))
TERCO=$(((PR - PL) / 3))

# ---- o caixa 002 abre e cai no salão ----
sleep 0.5
digitar "002"
teclar Tab
digitar "10000"
teclar Return
esperar 300 turno_aberto || falha "o caixa não abriu o turno"
jq -e '.caixa == "002"' "$DADOS"/turno-*.json >/dev/null || falha "o turno não é do caixa 002: $(cat "$DADOS"/turno-*.json)"
esperar 100 no_salao || falha "o caixa 002 não abriu no salão"
capturar salao-inicio
captura_desenhada salao-inicio

# ---- mesa 3: o diálogo do rodízio, à la carte, um prato pelo caixa ----
clicar_mesa 3
esperar 50 rodizio_na_tela || falha "a mesa 3 não abriu o diálogo do rodízio"
capturar salao-rodizio
DX=$(((LARGURA - 520) / 2)) DY=$(((ALTURA - 380) / 2))
clicar $((DX + 520 / 2 - 6 - 115)) $((DY + 90 + 120 + 44 + 52 + 20)) # "À la carte"
esperar 100 mesa_aberta 3 || falha "a mesa 3 não abriu no servidor"
esperar 50 conta_na_tela || falha "a conta da mesa 3 não apareceu"
M3=$(conta_da_mesa 3)
digitar "101"
teclar Return
esperar 100 itens_ao_menos "$M3" 1 || falha "o prato não foi lançado na mesa 3"

# Um caractere que fonte nenhuma tem, no campo do item: o quadradinho que a conferência dos glifos reconhece.
# U+E000 escrito em bytes UTF-8: o $'\u…' do bash só vira UTF-8 quando a localidade do shell é UTF-8.
digitar $'\xee\x80\x80  ' # os espaços afastam o cursor que pisca
quadradinho() {
  capturar salao-sem-fonte
  [ "$(glifo "$CAPTURAS/salao-sem-fonte.png" "$((PL + 8))" 140 40 36 | cut -d' ' -f4)" = 1 ]
}
esperar 30 quadradinho || falha "o caractere sem fonte não deu o quadradinho: a conferência dos glifos não enxerga" \
  "($(glifo "$CAPTURAS/salao-sem-fonte.png" "$((PL + 8))" 140 40 36))"
teclar Escape

# ---- o celular do garçom lança uma bebida com complemento na mesa 3 ----
r=$(como "$(jq -nc --arg c "$M3" --arg l "$LOJA" --arg g "$GARCOM" '{usuario: $g, metodo: "POST",
  caminho: "/rest/v1/conta_itens?select=id", prefer: "return=representation",
  corpo: {conta_id: $c, empresa_id: $l, produto_id: "pr-05", nome: "Caipirinha", preco: 22.0, quantidade: 2,
    setor_preparo: "Bar", vendedor_id: "vend-r002", complementos: [{tipo: "sem", nome: "Açúcar"}]}}')")
[ "$(echo "$r" | jq .status)" = 201 ] || falha "o celular não lançou: $r"

# ---- "Fechar conta", F2 e o pagamento desistido: a conta continua aberta, nada gravado ----
clicar $(((PL + PR) / 2 + 6 + (PR - (PL + PR) / 2 - 6) / 2)) $((ALTURA - 40))
sleep 0.3
capturar salao-como-fechar
teclar F2
sleep 0.5
capturar salao-pagamento
teclar Escape
# O botão verde "Fechar conta" de volta ao pé do painel da conta.
botao_fechar() { [ "$(cor_agora $((PR - 20)) $((ALTURA - 40)))" = 1E8E5A ]; }
esperar 50 botao_fechar || falha "a conta não voltou depois do pagamento desistido"
capturar salao-pagamento-desistido
mesa_aberta 3 || falha "o pagamento desistido fechou a mesa 3"
[ -z "$(ls "$DADOS"/fila/*.json "$DADOS"/fila/enviadas/*.json 2>/dev/null)" ] || falha "o pagamento desistido gravou venda"

# ---- F2 direto e dinheiro: a venda leva o que o servidor tem ----
teclar F2
sleep 0.5
digitar "1"
teclar Return
registros() { ls "$DADOS"/fila/*.json "$DADOS"/fila/enviadas/*.json 2>/dev/null; }
venda_gravada() { [ -n "$(registros)" ]; }
esperar 150 venda_gravada || falha "a venda da mesa 3 não foi gravada"
esperar 50 no_salao || falha "o salão não voltou depois do pagamento"
capturar salao-pago
# O enviador pode mover o registro da fila para "enviadas" entre a listagem e a leitura: lê de um ou do outro.
r=$(registros | head -1)
venda=$(cat "$r" 2>/dev/null || cat "$DADOS/fila/enviadas/$(basename "$r")")
echo "$venda" | jq -e '[.itens[] | {nome, preco, quantidade}] == [
    {nome: "Moqueca de peixe", preco: 89.9, quantidade: 1}, {nome: "Caipirinha", preco: 22, quantidade: 2},
    {nome: "Taxa de servico 10%", preco: 13.39, quantidade: 1}]' >/dev/null ||
  falha "a venda não leva os itens da conta e a taxa: $(echo "$venda" | jq -c .itens)"
echo "$venda" | jq -e '.pedido.total == 147.29 and ([.pagamentos[] | select(.forma == "Dinheiro")] | length == 1)' \
  >/dev/null || falha "o total ou o dinheiro da venda: $(echo "$venda" | jq -c '{p: .pedido, g: .pagamentos}')"
conta_fechada_com_pedido() {
  tabela contas | jq -e --arg c "$M3" '.[] | select(.id == $c) | .status == "fechada" and (.pedido_id // "") != ""' \
    >/dev/null
}
esperar 200 conta_fechada_com_pedido || falha "a conta da mesa 3 não ficou fechada com o pedido: $(tabela contas)"
pedido=$(tabela contas | jq -r --arg c "$M3" '.[] | select(.id == $c) | .pedido_id')
tabela pedidos | jq -e --arg p "$pedido" '[.[] | select(.id == $p)] | length == 1' >/dev/null ||
  falha "o pedido $pedido da conta não existe no servidor"


# ---- mesa 1 no rodízio: 3 adultos e 1 criança pelo diálogo ----
clicar_mesa 1
esperar 50 rodizio_na_tela || falha "a mesa 1 não abriu o diálogo do rodízio"
clicar $((DX + 520 - 46)) $((DY + 114)) # adultos +
clicar $((DX + 520 - 46)) $((DY + 174)) # crianças +
capturar salao-rodizio-4
teclar Return
esperar 100 mesa_aberta 1 || falha "a mesa 1 não abriu no rodízio"
M1=$(conta_da_mesa 1)
rodizio_lancado() {
  tabela conta_itens | jq -e --arg c "$M1" '[.[] | select(.conta_id == $c) | {produto_id, quantidade}] | sort ==
    [{produto_id: "pr-08", quantidade: 3}, {produto_id: "pr-09", quantidade: 1}]' >/dev/null
}
esperar 100 rodizio_lancado || falha "o rodízio não lançou 3 adultos e 1 criança: $(tabela conta_itens)"
tabela contas | jq -e --arg c "$M1" '.[] | select(.id == $c) | .modo == "rodizio" and .qtd_pessoas == 4' >/dev/null ||
  falha "a conta do rodízio: $(tabela contas | jq -c --arg c "$M1" '.[] | select(.id == $c)')"
esperar 50 conta_na_tela || falha "a conta da mesa 1 não apareceu"
teclar Escape
esperar 50 no_salao || falha "o Esc não voltou da conta ao salão"

# ---- mesa 5 à la carte, transferida para a 8 ----
clicar_mesa 5
esperar 50 rodizio_na_tela || falha "a mesa 5 não abriu o diálogo do rodízio"
teclar Escape
sleep 0.3
mesa_aberta 5 && falha "o Esc do rodízio abriu a mesa 5"
clicar_mesa 5
esperar 50 rodizio_na_tela || falha "a mesa 5 não abriu o diálogo do rodízio de novo"
clicar $((DX + 520 / 2 - 6 - 115)) $((DY + 90 + 120 + 44 + 52 + 20)) # "À la carte"
esperar 100 mesa_aberta 5 || falha "a mesa 5 não abriu"
M5=$(conta_da_mesa 5)
esperar 50 conta_na_tela || falha "a conta da mesa 5 não apareceu"
digitar "102"
teclar Return
esperar 100 itens_ao_menos "$M5" 1 || falha "a picanha não foi lançada na mesa 5"
clicar $((PL + (TERCO - 8) / 2)) 111 # "Transferir"
digitar "8"
sleep 0.3
capturar salao-transferir
teclar Return
transferida() { [ "$(conta_da_mesa 8)" = "$M5" ]; }
esperar 100 transferida || falha "a conta da mesa 5 não foi para a 8: $(tabela contas | jq -c .)"
sleep 0.3
capturar salao-transferida
teclar Escape
esperar 50 no_salao || falha "o Esc não voltou da conta transferida"

# ---- mesa 9 à la carte; "Juntar" traz a mesa 8 ----
clicar_mesa 9
esperar 50 rodizio_na_tela || falha "a mesa 9 não abriu o diálogo do rodízio"
clicar $((DX + 520 / 2 - 6 - 115)) $((DY + 90 + 120 + 44 + 52 + 20)) # "À la carte"
esperar 100 mesa_aberta 9 || falha "a mesa 9 não abriu"
M9=$(conta_da_mesa 9)
esperar 50 conta_na_tela || falha "a conta da mesa 9 não apareceu"
digitar "401"
teclar Return
esperar 100 itens_ao_menos "$M9" 1 || falha "o pudim não foi lançado na mesa 9"
# Cada clique que depende do desenho anterior espera por ele: cliques na fila são tratados antes da pintura.
clicar $((PL + TERCO + (TERCO - 8) / 2)) 111 # "Juntar"
botao_juntar() { [ "$(cor_agora $((PR - 81)) 142)" = 2E9CDB ]; }
esperar 50 botao_juntar || falha "o Juntar não mostrou o botão Juntar nesta conta"
clicar $(((PL + PR - 170) / 2)) 156 # "Trazer os itens de…"
# A lista aberta cobre o campo do item (azul, ativo) com a sua borda cinza.
lista_aberta() { [ "$(cor_agora "$PL" 200)" = CBD5E1 ]; }
esperar 50 lista_aberta || falha "a lista das outras contas não abriu"
capturar salao-juntar-lista
# As outras contas na ordem da foto (abertas primeiro): a mesa 1 do rodízio e a 8.
clicar $(((PL + PR - 170) / 2)) $((176 + 34 + 17))
clicar $((PR - 81)) 156 # "Juntar nesta conta"
juntada() {
  [ -z "$(conta_da_mesa 8)" ] && [ "$(itens_da_conta "$M9")" -eq 2 ] &&
    tabela conta_itens | jq -e --arg c "$M9" '[.[] | select(.conta_id == $c) | .nome] | sort ==
      ["Picanha na chapa", "Pudim"]' >/dev/null
}
esperar 100 juntada || falha "a mesa 8 não veio para a 9: $(tabela contas | jq -c .) $(tabela conta_itens | jq -c .)"
mesa_aberta 1 || falha "o juntar mexeu na mesa 1"
sleep 0.3
capturar salao-juntada
teclar Escape

# ---- os glifos: "☰" no cabeçalho, "−" no rodízio, "✓" na escolha marcada das configurações ----
confere_glifo() {
  local nome=$1 esperado=$2 r
  shift 2
  r=$(glifo "$@")
  set -- $r
  [ "$1" -ge 1 ] && [ "$4" = 0 ] || falha "o glifo $nome não foi desenhado ($r)"
  [ -z "$esperado" ] || [ "$1" = "$esperado" ] || falha "o glifo $nome tem $1 faixas, não $esperado ($r)"
}
confere_glifo "☰" 3 "$CAPTURAS/salao-inicio.png" 24 24 40 40
confere_glifo "−" 1 "$CAPTURAS/salao-rodizio.png" $((DX + 354)) $((DY + 98)) 36 32
r=$(glifo "$CAPTURAS/salao-rodizio.png" $((DX + 354)) $((DY + 98)) 36 32)
set -- $r
[ "$2" -le 4 ] && [ "$3" -ge $((3 * $2)) ] || falha "o \"−\" não é um traço ($r)"
teclar F7
# A escolha marcada: a única área com o fundo dela no painel; o "✓" é o primeiro desenho da linha do título.
escolha_marcada() {
  capturar config-marcada
  caixa=$(convert "$CAPTURAS/config-marcada.png" -crop "${PAINEL}x${ALTURA}+$((LARGURA - PAINEL))+0" +repage \
    -fill black -opaque '#DCEFFB' -fill white +opaque black -negate -format '%@' info:)
  IFS='x+' read -r cw ch cx cy <<<"$caixa"
  [ "${cw:-0}" -ge 60 ]
}
esperar 50 escolha_marcada || falha "a escolha marcada das configurações não apareceu ($caixa)"
confere_glifo "✓" 1 "$CAPTURAS/config-marcada.png" $((LARGURA - PAINEL + cx + 4)) $((cy + 2)) $((cw - 8)) 26
teclar Escape

kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"
fechar_caixa

# ---- de novo, com o turno do 002 aberto: o login cai direto no salão, com as mesas abertas ----
entrar_na_venda
esperar 100 no_salao || falha "com o turno aberto, o caixa 002 não abriu no salão"
# A mesa 1 (rodízio) e a 9 abertas: cartões escuros (a cor na margem direita do cartão, fora dos textos), assim
# que chega a primeira foto das contas.
cartao() { cor_em "$CAPTURAS/salao-reaberto.png" $(($(mesa_x "$1") + 69)) "$(mesa_y "$1")"; }
mesas_abertas() {
  capturar salao-reaberto
  [ "$(cartao 1)$(cartao 9)" = 1F29371F2937 ]
}
esperar 100 mesas_abertas || falha "as mesas 1 e 9 abertas não aparecem: $(cartao 1) $(cartao 9)"
[ "$(cartao 3)$(cartao 8)" = E5EAF0E5EAF0 ] || falha "as mesas 3 (paga) e 8 (juntada) não estão livres"
fechar_caixa
echo "OK: salão"
