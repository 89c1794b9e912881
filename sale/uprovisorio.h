// Substitutos das unidades que a tela de venda chama e que ainda não existem no caixa (o salão). Cada um responde
// "nada aqui" com o nome que a unidade de verdade vai ter; quando ela chegar, sai daqui e entra o cabeçalho dela.
#pragma once
#include <functional>
#include <string>

// O aviso de quem chega a uma unidade que este caixa ainda não tem.
inline constexpr const char *kAindaNaoDisponivel = "Ainda não disponível neste caixa.";

// ---- salão ----
bool LerSalaoAtivo();
void ContasExemplo();

// ---- fim da venda: salão ----
// Salão: baixa a conta (vendaId vazio: o enviador liga o pedido depois); false com o motivo.
bool FecharConta(const std::string &contaId, const std::string &vendaId, std::string &erro);
// Os testes trocam as respostas (nullptr volta ao substituto).
void DefinirFechamentoConta(std::function<bool(const std::string &, const std::string &, std::string &)> f);
