// O que a partida do caixa decide para o processo inteiro: a versão, os modos de demonstração, o minimizar pelo
// botão da tela e a pasta dos arquivos "ao lado do executável".
#pragma once
#include <string>

inline constexpr const char *VersaoCaixa = "0.1.93";

// Modos da partida e o minimizar pelo botão da tela (lidos pelo vigia da janela).
extern bool Demo, DemoCarga, DemoLogin, DemoAbertura, UsuarioMinimizou;

// A pasta onde os arquivos "ao lado do executável" ficam: a do executável quando aceita gravação, senão a de dados.
std::string PastaDoExecutavel();
// Testes: outra pasta no lugar da do executável (vazio volta à de verdade); uma pasta que não existe conta como uma
// que não aceita gravação.
void DefinirPastaExecutavelTeste(const std::string &pasta);
