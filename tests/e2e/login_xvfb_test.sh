#!/usr/bin/env bash
# O caixa de verdade sob o Xvfb contra o substituto: capturas da janela de login e da tela de carga (a parada do
# modo de demonstração e a de um login de verdade); o e-mail com uma senha errada digitados são recusados e a
# janela de venda não abre; o CPF e a senha certos digitados com o xdotool entram e a janela de venda fica à vista
# no lugar do login.
# Uso: login_xvfb_test.sh <pasta dos binários> <CA> <semente> <pasta das capturas> <xfechar>
source "$(dirname "$0")/comum.sh"

iniciar_tela
iniciar_backend --teste

# A tela de carga, parada na etapa 2 pelo modo de demonstração (sem rede), para a captura.
iniciar_caixa --demo-carga
esperar 100 sh -c "import -window root '$TMP/c.png' 2>/dev/null && [ \$(identify -format %k '$TMP/c.png') -ge 50 ]" ||
  falha "a tela de carga não foi pintada"
capturar carga-demo
captura_desenhada carga-demo
fechar_caixa

iniciar_caixa
LOGIN=$JANELA
esperar 100 sh -c "import -window root '$TMP/l.png' 2>/dev/null && [ \$(identify -format %k '$TMP/l.png') -ge 50 ]" ||
  falha "a janela de login não foi pintada"
capturar login
captura_desenhada login
# O cartão branco do login fica onde a tela de carga é toda azul.
[ "$(cor_em "$CAPTURAS/login.png" 460 300)" = FFFFFF ] || falha "a captura do login não mostra o cartão"
[ "$(cor_em "$CAPTURAS/carga-demo.png" 460 300)" = 2E9CDB ] || falha "a captura da tela de carga mostra o cartão"

# Senha errada com o e-mail: o substituto recusa, a janela de login continua a única à vista e nada é lembrado.
# O pedido leva o e-mail como foi digitado ("@" e "." pelo teclado).
digitar_login "$EMAIL_CAIXA" "senha-errada"
esperar 150 senha_respondida 400 || falha "a senha errada não chegou ao substituto"
grep '"caminho":"/auth/v1/token"' "$LOG_BACKEND" | grep '"status":400' | grep -qF "$EMAIL_CAIXA" ||
  falha "o pedido recusado não leva o e-mail digitado"
sleep 0.5
[ "$(janelas_visiveis)" = "$LOGIN" ] || falha "com a senha errada a janela mudou: $(janelas_visiveis)"
[ "$(pedido_senha 200)" -eq 0 ] || falha "senha errada aceita"
[ ! -e "$DADOS/operadoras.json" ] || falha "senha errada gravou operadoras.json"
grep -qF "CPF/e-mail ou senha incorretos." "$DADOS/eventos.log" || falha "sem a mensagem da senha errada no registro"
capturar login-recusado

# Depois da recusa a senha é apagada; o caixa volta ao login com a seta para cima, apaga o e-mail e entra com o
# CPF (a seta para cima vai ao campo de login, seja qual for o campo com o foco).
xdotool key --window "$LOGIN" Up Up End
for _ in $(seq 40); do xdotool key --window "$LOGIN" BackSpace; done
# A primeira página de produtos demora 6 s no substituto: a tela de carga do login de verdade fica à vista (com
# folga para a captura numa máquina carregada).
armar_falha '{"metodo":"GET","caminho":"/rest/v1/produtos","atrasoMs":6000}'
digitar_login "$CPF_CAIXA" "$SENHA_CAIXA"
tela_de_carga() {
  import -window root "$TMP/t.png" 2>/dev/null && [ "$(janelas_visiveis)" = "$LOGIN" ] &&
    [ "$(cor_em "$TMP/t.png" 460 300)" = 2E9CDB ]
}
esperar 100 tela_de_carga || falha "a tela de carga não apareceu durante o login"
cp "$TMP/t.png" "$CAPTURAS/carga.png"
captura_desenhada carga
esperar 300 senha_respondida 200 || falha "o login certo não chegou aceito ao substituto"
grep '"caminho":"/auth/v1/token"' "$LOG_BACKEND" | grep '"status":200' | grep -qF "$EMAIL_CAIXA" ||
  falha "o pedido aceito não é da operadora da amostra"

# A janela de venda toma o lugar do login.
esperar 300 venda_no_lugar || falha "a janela de venda não ficou à vista: $(janelas_visiveis)"
esperar 50 test -s "$DADOS/operadoras.json" || falha "operadoras.json não foi gravado"
grep -q "$EMAIL_CAIXA" "$DADOS/operadoras.json" || falha "operadoras.json sem a operadora"
kill -0 "$CPID" 2>/dev/null || falha "o caixa morreu depois do login"
# A janela à vista ainda pode não ter a primeira pintura numa máquina carregada.
esperar 100 sh -c "import -window root '$TMP/v.png' 2>/dev/null && [ \$(identify -format %k '$TMP/v.png') -ge 50 ]" ||
  falha "a janela de venda não foi pintada"
capturar venda-livre
captura_desenhada venda-livre

fechar_caixa
echo "1 passed, 0 failed"
