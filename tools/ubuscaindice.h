// A busca de produtos por nome ou código: a normalização, o casamento de palavras (com erros de digitação), a
// distância de edição e a classificação em faixas. Os textos normalizados do catálogo são feitos uma vez por
// mudança da lista, não a cada tecla. Só o fio principal.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Sem acento (letras ASCII), aparado nas pontas e em minúsculas A-Z.
std::string NormalizarBusca(std::string_view texto);
// Todas as palavras do termo (pedaços entre espaços) casam com o texto; termo sem palavras casa.
bool CasarPalavras(std::string_view termo, std::string_view texto, bool comErros);
// Distância de alinhamento ótimo (troca de vizinhos custa 1); passou do limite, devolve limite + 1.
int DistanciaEdicao(std::string_view a, std::string_view b, int limite);

inline constexpr int kMaxResultados = 100;

// Faz já os textos normalizados do catálogo como ele está: depois do login e de uma mescla, para que a primeira
// tecla na busca não pague por eles. Depois de uma mescla, refaz só as posições que ela mudou.
void PrepararBusca();
// Os textos refeitos do catálogo inteiro, como depois de uma troca da lista (testes e medidas comparam com o que
// PrepararBusca refaz aos pedaços).
void RefazerBusca();

// As posições do catálogo dos melhores acertos (no máximo 100): faixa, depois nome normalizado em bytes, depois
// posição. soPeso: só os vendidos por peso. Produtos de código "0" nunca entram.
std::vector<int> BuscarProdutos(std::string_view termo, bool soPeso);
