// O aviso de quem chega a uma unidade que este caixa ainda não tem. Todas as unidades que a tela de venda chama já
// existem; o aviso fica para um painel que ainda não exista (`TPainelAusente`).
#pragma once

inline constexpr const char *kAindaNaoDisponivel = "Ainda não disponível neste caixa.";
