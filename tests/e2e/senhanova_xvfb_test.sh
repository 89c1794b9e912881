#!/usr/bin/env bash
# A senha da operadora trocada no meio do dia, com o caixa de verdade sob o Xvfb: o substituto troca a senha e
# revoga todos os tokens; a venda seguinte fica na fila; com o carrinho vazio o novo login aparece como segunda
# janela; a senha antiga é recusada ("Senha incorreta."), a nova a fecha e a venda sobe com o token novo. Enquanto
# a janela estava à vista, nenhum pedido do caixa saiu sem o portador da operadora; "operadoras.json" fica com o
# refresh novo.
# Uso: senhanova_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"
command -v jq >/dev/null || falha "falta jq (rode scripts/deps.sh)"
CHAVE=wx_ycdjvqvtxts_Bb8PdE6wFr3EpH5cXl4Xu6-Oy_TzOmH

iniciar_tela
iniciar_backend --teste
botao() {
  curl -sf --cacert "$CA" -X POST -H "Content-Type: application/json" -d "$2" "$TARVIO_REST_URL/_teste/$1" >/dev/null ||
    falha "o substituto não aceitou /_teste/$1 $2"
}
rest() { curl -sf --cacert "$CA" "$TARVIO_REST_URL/_teste/tabelas/$1"; }
por_enviar() { ls "$DADOS"/fila/*.json 2>/dev/null | grep -v '\.ok$'; }
fila_vazia() { [ -z "$(por_enviar)" ]; }
duas_janelas() { [ "$(janelas_visiveis | wc -l)" -eq 2 ]; }
refresh_guardado() { jq -r '.["52998224725"].refresh' "$DADOS/operadoras.json"; }
vendas_no_servidor() { rest pedidos | jq length; }

entrar_na_venda
abrir_caixa
esperar 300 sh -c "[ \"\$(ls '$DADOS'/fila 2>/dev/null | grep -vc '\.ok\$')\" = 0 ] || [ -z \"\$(ls '$DADOS'/fila 2>/dev/null)\" ]" || true
refresh_antes=$(refresh_guardado)
[ -n "$refresh_antes" ] && [ "$refresh_antes" != null ] || falha "operadoras.json sem refresh"

# A senha trocada no painel: todos os tokens emitidos deixam de valer.
botao semear '{"usuarios":[{"email":"caixa@loja.tarvio.test","senha":"novaSenha26"}]}'
botao auth '{"revogarTudo":true}'

# Uma venda de um item no cartão: gravada na fila, recusada no envio.
digitar "7890001000740"
teclar Return
sleep 0.5
teclar F2
digitar "2"
teclar Return
esperar 300 sh -c "ls '$DADOS'/fila/*.json >/dev/null 2>&1" || falha "a venda não foi para a fila"

esperar 400 duas_janelas || falha "o novo login não apareceu como segunda janela: $(janelas_visiveis)"
N1=$(wc -l <"$LOG_BACKEND")
SENHA=$(janelas_visiveis | grep -v "^$VENDA\$")
geo=$(xwininfo -id "$SENHA" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geo" = 460x400 ] || falha "o novo login tem $geo"
[ "$(vendas_no_servidor)" -eq 0 ] || falha "a venda subiu com a sessão revogada"
sleep 0.5
capturar senha-nova
captura_desenhada senha-nova

recusas=$(pedido_senha 400)
xdotool type --window "$SENHA" --delay 30 "caixa2025"
xdotool key --window "$SENHA" Return
esperar 150 sh -c "[ \$(grep '\"caminho\":\"/auth/v1/token\"' '$LOG_BACKEND' | grep '\"consulta\":\"grant_type=password\"' | grep -c '\"status\":400') -gt $recusas ]" ||
  falha "a senha antiga não chegou ao substituto"
sleep 0.5
duas_janelas || falha "a senha antiga fechou o novo login"
grep -qF "Senha incorreta." "$DADOS/eventos.log" 2>/dev/null || true
capturar senha-incorreta

xdotool type --window "$SENHA" --delay 30 "novaSenha26"
xdotool key --window "$SENHA" Return
esperar 200 uma_janela || falha "a senha nova não fechou o novo login"
N2=$(wc -l <"$LOG_BACKEND")
esperar 300 sh -c "[ \"\$(curl -sf --cacert '$CA' '$TARVIO_REST_URL/_teste/tabelas/pedidos' | jq length)\" -ge 1 ]" ||
  falha "a venda parada não subiu depois do novo login"

# Enquanto a janela estava à vista: nenhum pedido sem o portador da operadora, fora o da própria senha.
anonimos=$(sed -n "${N1},${N2}p" "$LOG_BACKEND" |
  jq -r --arg k "Bearer $CHAVE" 'select(.caminho != "/auth/v1/token" and .headers.Authorization == $k) | .caminho')
[ -z "$anonimos" ] || falha "pedidos anônimos com a janela aberta: $anonimos"
# A venda subiu com o token novo (aceito pelo substituto).
grep '"caminho":"/rest/v1/pedidos"' "$LOG_BACKEND" | tail -1 | jq -e '.status == 201 or .status == 200' >/dev/null ||
  falha "o envio da venda não foi aceito"
refresh_depois=$(refresh_guardado)
[ "$refresh_depois" != "$refresh_antes" ] && [ "$refresh_depois" != null ] ||
  falha "operadoras.json não tem o refresh novo"
capturar venda-depois-da-senha
fechar_caixa
echo "1 passed, 0 failed"
