#!/usr/bin/env bash
# A tela da cozinha com o programa de verdade sob o Xvfb, contra o substituto com o restaurante de amostra e três
# contas semeadas com itens de idades diferentes (25, 12 e 2 minutos) e o setor escrito de todo jeito ("Cozinha",
# "cozinha", " COZINHA ", nulo, vazio) ao lado de itens do "Bar". O login da cozinha cai direto na tela dela, sem a
# abertura do caixa; cada ticket tem a cor da sua espera e só os itens da cozinha; o toque passa o item de novo a
# preparando a pronto; "Tudo pronto" some com o ticket na hora e o item do Bar da mesma conta continua "novo", na
# aba do Bar.
# Uso: kds_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"
LOJA=0b0c5a2e-0000-4000-8000-000000000101
CPF_CAIXA="cozinha@restaurante.tarvio.test"
SENHA_CAIXA="cozinha2025"

tabela() { curl -sf --cacert "$CA" "$TARVIO_REST_URL/_teste/tabelas/$1"; }
teste_post() {
  curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d "$2" "$TARVIO_REST_URL/_teste/$1" >/dev/null
}
preparo() { tabela conta_itens | jq -r --arg i "$1" '.[] | select(.id == $i) | .preparo'; }
preparo_e() { [ "$(preparo "$1")" = "$2" ]; }
ha() { date -u -d "-$1 min" +%Y-%m-%dT%H:%M:%SZ; }

# A cor de um ponto da tela agora.
cor_agora() {
  import -display "$DISPLAY" -window root "$TMP/olhar.png" 2>/dev/null
  cor_em "$TMP/olhar.png" "$1" "$2"
}
cor_e() { [ "$(cor_agora "$1" "$2")" = "$3" ]; }
clicar() { xdotool mousemove --window "$VENDA" "$1" "$2" click 1; }

iniciar_tela
iniciar_backend --teste

# ---- as contas da cozinha, antes do login ----
conta() { jq -nc --arg id "$1" --arg t "$2" --arg r "$3" --arg l "$LOJA" '{id: $id, empresa_id: $l, tipo: $t, referencia: $r}'; }
# item <id> <conta> <nome> <setor ou null> <minutos> [complementos]
item() {
  jq -nc --arg id "$1" --arg c "$2" --arg n "$3" --argjson s "$4" --arg em "$(ha "$5")" --arg l "$LOJA" \
    --argjson cs "${6:-null}" '{id: $id, conta_id: $c, empresa_id: $l, nome: $n, quantidade: 1, setor_preparo: $s,
      criado_em: $em, vendedor_id: "vend-r002", complementos: $cs}'
}
A=00000000-0000-4000-8000-0000000000a4 B=00000000-0000-4000-8000-0000000000b6 C=00000000-0000-4000-8000-0000000000c5
D=00000000-0000-4000-8000-0000000000d2
semente=$(jq -nc --argjson contas "[$(conta $A mesa 4),$(conta $B mesa 6),$(conta $C comanda 15),$(conta $D mesa 2)]" \
  --argjson itens "[$(item a1 $A 'Moqueca de peixe' '"Cozinha"' 25),
    $(item a2 $A 'Batata frita' '"cozinha"' 24 '[{"tipo":"mais","nome":"Cheddar"}]'),
    $(item a3 $A 'Caipirinha' '"Bar"' 25), $(item b1 $B 'Pudim' null 12), $(item b2 $B 'Pão de queijo' '""' 11),
    $(item c1 $C 'Picanha na chapa' '" COZINHA "' 2), $(item d1 $D 'Suco de laranja' '"Bar"' 30)]" \
  '{tabelas: {contas: $contas, conta_itens: $itens}}')
teste_post semear "$semente" || falha "o substituto não semeou as contas"

# ---- o login da cozinha: direto na tela da cozinha, sem abrir caixa ----
entrar_na_venda
LARGURA=$(xwininfo -id "$VENDA" | awk '/Width:/ { print $2 }')
COLUNAS=$(((LARGURA - 32) / 376))
[ "$COLUNAS" -ge 3 ] || falha "a tela de $LARGURA px não cabe três colunas"
COL=$(((LARGURA - COLUNAS * 16 - 16) / COLUNAS))
col_x() { echo $((16 + $1 * (COL + 16))); }
# A cabeça do ticket da coluna c (acima do texto) e o selo do item cuja linha começa em y.
cabeca() { cor_agora $(($(col_x "$1") + COL / 2)) 92; }
selo() { cor_agora $(($(col_x "$1") + COL - 105)) $(($2 + 22)); }
# Os três tickets à vista: A (25 min, vermelho), B (12 min, âmbar), C (2 min, verde), nessa ordem de colunas.
tickets_a_vista() { [ "$(cabeca 0)$(cabeca 1)$(cabeca 2)" = EF4444F59E0B22C55E ]; }
esperar 150 tickets_a_vista || falha "os três tickets não apareceram: $(cabeca 0) $(cabeca 1) $(cabeca 2)"
capturar kds-inicio
captura_desenhada kds-inicio
ls "$DADOS"/turno-*.json >/dev/null 2>&1 && falha "a cozinha abriu um turno de caixa"
[ "$(cor_em "$CAPTURAS/kds-inicio.png" 10 10)" = 1F2937 ] || falha "o cabeçalho da cozinha não está no alto"

# Os itens de cada ticket: A com o prato ("Cozinha") e a batata ("cozinha", com complemento: linha de 76 px) e sem
# a caipirinha do Bar; B com o pudim (sem setor) e o pão de queijo (setor vazio); C com a picanha (" COZINHA ").
Y1=136
K=$CAPTURAS/kds-inicio.png
selo0() { cor_em "$K" $(($(col_x "$1") + COL - 105)) $(($2 + 22)); }
[ "$(selo0 0 $Y1)$(selo0 0 $((Y1 + 56)))" = 2E9CDB2E9CDB ] || falha "o ticket da mesa 4 não mostra os dois itens"
[ "$(selo0 1 $Y1)$(selo0 1 $((Y1 + 56)))" = 2E9CDB2E9CDB ] || falha "o ticket da mesa 6 não mostra os dois itens"
[ "$(selo0 2 $Y1)" = 2E9CDB ] || falha "o ticket da comanda 15 não mostra a picanha"
# O "Tudo pronto" logo depois dos itens mostrados: a caipirinha não ganhou linha, e a comanda tem um item só.
tudo_pronto_y() { echo $(($1 + 8 + 20)); }
[ "$(cor_em "$K" $(($(col_x 0) + 30)) "$(tudo_pronto_y $((Y1 + 56 + 76)))")" = 22C55E ] ||
  falha "o Tudo pronto da mesa 4 não está logo depois dos dois itens da cozinha"
[ "$(cor_em "$K" $(($(col_x 2) + 30)) "$(tudo_pronto_y $((Y1 + 56)))")" = 22C55E ] ||
  falha "o Tudo pronto da comanda 15 não está logo depois do item"

# ---- toques: o prato da mesa 4 vai a preparando e a pronto ----
clicar $(($(col_x 0) + 60)) $((Y1 + 28))
esperar 50 preparo_e a1 preparando || falha "o toque não marcou o prato como preparando: $(preparo a1)"
selo_e() { [ "$(selo "$1" "$2")" = "$3" ]; }
esperar 50 selo_e 0 $Y1 F59E0B || falha "o selo do prato não ficou PREPARANDO"
capturar kds-preparando
clicar $(($(col_x 0) + 60)) $((Y1 + 28))
esperar 50 preparo_e a1 pronto || falha "o segundo toque não marcou o prato como pronto: $(preparo a1)"
# Sem o prato, a batata sobe para a primeira linha e o Tudo pronto vem logo depois dela.
esperar 50 cor_e $(($(col_x 0) + 30)) "$(tudo_pronto_y $((Y1 + 76)))" 22C55E || falha "o prato pronto não saiu do ticket"
[ "$(preparo a2)" = novo ] || falha "tocar o prato mexeu na batata"

# ---- "Tudo pronto" na mesa 4 some com o ticket na hora; a caipirinha do Bar fica "novo" ----
# A próxima leitura dos itens demora: o ticket sai da tela pela marcação, não por uma foto nova.
armar_falha '{"metodo":"GET","caminho":"/rest/v1/conta_itens","vezes":1,"atrasoMs":3000}'
clicar $(($(col_x 0) + 30)) "$(tudo_pronto_y $((Y1 + 76)))"
sleep 0.5
capturar kds-tudo-pronto
# A mesa 6 (âmbar) passa à primeira coluna e a comanda 15 (verde) à segunda; a terceira fica vazia.
c0=$(cor_em "$CAPTURAS/kds-tudo-pronto.png" $(($(col_x 0) + COL / 2)) 92)
c1=$(cor_em "$CAPTURAS/kds-tudo-pronto.png" $(($(col_x 1) + COL / 2)) 92)
c2=$(cor_em "$CAPTURAS/kds-tudo-pronto.png" $(($(col_x 2) + COL / 2)) 92)
[ "$c0$c1$c2" = F59E0B22C55E111827 ] || falha "o Tudo pronto não tirou o ticket da mesa 4 na hora: $c0 $c1 $c2"
esperar 50 preparo_e a2 pronto || falha "o Tudo pronto não marcou a batata: $(preparo a2)"
[ "$(preparo a3)" = novo ] || falha "o Tudo pronto da cozinha marcou a caipirinha do Bar: $(preparo a3)"
[ "$(preparo b1)$(preparo c1)" = novonovo ] || falha "o Tudo pronto da mesa 4 mexeu em outras contas"
# Passada a demora, a foto nova confirma: continua sem a mesa 4.
leitura_demorada() {
  grep '"atrasoMs":3000' "$LOG_BACKEND" | grep -q '"caminho":"/rest/v1/conta_itens"'
}
esperar 100 leitura_demorada || falha "a leitura demorada dos itens não terminou"
sleep 0.7 # a pintura seguinte do relógio do caixa
[ "$(cabeca 0)$(cabeca 1)$(cabeca 2)" = F59E0B22C55E111827 ] || falha "a mesa 4 voltou à tela depois da foto nova"

# ---- a aba "Bar": a caipirinha da mesa 4 segue lá, junto do suco da mesa 2 ----
# A aba começa depois do "Cozinha" (azul cheio) e do vão de 8 px na cor do cabeçalho: a primeira cor diferente
# dele na linha do meio das abas é a borda esquerda do "Bar".
x_bar=$(convert "$CAPTURAS/kds-inicio.png" -crop "400x1+520+36" +repage -depth 8 txt:- | awk '
  NR > 1 { split($1, p, ","); c = $3; if (c == "#1F2937") vao = 1; else if (vao) { print 520 + p[1]; exit } }')
[ -n "$x_bar" ] || falha "a aba Bar não apareceu no cabeçalho"
clicar $((x_bar + 15)) 36
# Dois tickets vermelhos (30 e 25 minutos) e a terceira coluna vazia.
no_bar() { [ "$(cabeca 0)$(cabeca 1)$(cabeca 2)" = EF4444EF4444111827 ]; }
esperar 100 no_bar || falha "a aba Bar não mostrou as mesas 2 e 4: $(cabeca 0) $(cabeca 1) $(cabeca 2)"
capturar kds-bar
[ "$(cor_em "$CAPTURAS/kds-bar.png" $(($(col_x 1) + 30)) "$(tudo_pronto_y $((Y1 + 56)))")" = 22C55E ] ||
  falha "o ticket da mesa 4 no Bar não tem só a caipirinha"

kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu"
fechar_caixa
echo "OK: cozinha"
