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
duas_janelas() { [ "$(janelas_visiveis | wc -l)" -eq 2 ]; }
refresh_guardado() { jq -r '.["52998224725"].refresh' "$DADOS/operadoras.json"; }
vendas_no_servidor() { rest pedidos | jq length; }

# O novo login como está agora: só a janela (460 × 400, nas contas de GeometriaSenha), em $TMP/senha.png.
olhar_senha() { import -window "$SENHA" "$TMP/senha.png" 2>/dev/null; }
# Quantos pontos do retângulo <x> <y> <largura> <altura> da última olhada passam na condição <awk sobre r, g, b>.
pontos() {
  convert "$TMP/senha.png" -crop "$3x$4+$1+$2" +repage -depth 8 txt:- 2>/dev/null | awk '
    NR > 1 { v = $2; gsub(/[()]/, "", v); split(v, c, ","); r = c[1] + 0; g = c[2] + 0; b = c[3] + 0; if ('"$5"') n++ }
    END { print n + 0 }'
}
# O aviso da janela é o único vermelho (E7000B) da faixa dele. No campo, o texto digitado (asteriscos em 333333)
# passa da coluna do cursor, que no campo vazio fica no começo; a dica "Senha" é cinza claro e não conta.
aviso_vermelho() { [ "$(pontos 40 258 380 26 'r > 150 && g < 110 && b < 110')" -gt 0 ]; }
campo_com_texto() { [ "$(pontos 64 208 336 40 'r < 112 && g < 112 && b < 112')" -gt 0 ]; }
senha_no_campo() { olhar_senha && campo_com_texto; }
# A senha recusada como a operadora a vê: o aviso em vermelho e o campo limpo. O "Entrando…" da chamada também é
# vermelho, mas com a senha ainda no campo.
senha_recusada_na_tela() { olhar_senha && aviso_vermelho && ! campo_com_texto; }

entrar_na_venda
abrir_caixa
# A abertura sobe antes de a senha mudar: recusada, ela mesma perderia a sessão e abriria o novo login antes da venda.
esperar 300 fila_vazia || falha "a abertura não subiu: $(por_enviar)"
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
olhar_senha && ! aviso_vermelho || falha "o novo login abriu com um aviso"

recusas=$(pedido_senha 400)
xdotool type --window "$SENHA" --delay 30 "caixa2025"
esperar 50 senha_no_campo || falha "a senha digitada não apareceu no campo"
xdotool key --window "$SENHA" Return
esperar 150 sh -c "[ \$(grep '\"caminho\":\"/auth/v1/token\"' '$LOG_BACKEND' | grep '\"consulta\":\"grant_type=password\"' | grep -c '\"status\":400') -gt $recusas ]" ||
  falha "a senha antiga não chegou ao substituto"
esperar 100 senha_recusada_na_tela || falha "o novo login não mostrou a senha recusada (aviso vermelho, campo limpo)"
duas_janelas || falha "a senha antiga fechou o novo login"
capturar senha-incorreta

xdotool type --window "$SENHA" --delay 30 "novaSenha26"
# O Enter que fecha a janela vai "no ar", como o do teclado: com --window, o xdotool o subiria por XSendEvent à
# janela já fechada, e o X ficaria com ele descendo.
foco_na_senha() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$((SENHA))" ]; } # o xdotool diz em decimal
esperar 50 foco_na_senha || falha "o novo login não tem o teclado (foco em $(xdotool getwindowfocus))"
xdotool key Return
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
