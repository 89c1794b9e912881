// O fim da venda: os passos com nome que um teste pode parar (e matar o processo ali) e a vigia do prato da
// balança.
#pragma once

// Os passos do fim, na ordem: o registro fica no disco antes de qualquer papel.
//   "credito"  o fiado foi conferido, nada gravado ainda
//   "gravado"  o registro está inteiro e durável na fila
//   "conta"    a conta do salão foi baixada (ou não havia)
//   "gaveta"   a gaveta abriu (ou não era o caso)
//   "cupom"    o cupom foi entregue à impressão
//   "limpo"    carrinho limpo e número da venda avançado
//   "acordado" o enviador foi acordado
//   "fim"      o painel fechou e o troco abriu
inline constexpr const char *kPassosFimVenda[] = {"credito", "gravado", "conta",    "gaveta",
                                                  "cupom",   "limpo",   "acordado", "fim"};

// Chamado em cada passo com o nome dele; nullptr = nenhum. Os testes param ali.
using TGanchoFimVenda = void (*)(const char *passo);
void DefinirGanchoFimVenda(TGanchoFimVenda gancho);
// Nas compilações de teste (TARVIO_GANCHOS_TESTE), TARVIO_PARAR_EM=<passo> faz o processo parar a si mesmo
// (SIGSTOP) nesse passo, para quem o rodou matá-lo ali.
void PassoFimVenda(const char *passo);

struct TDadosCupom;
// A loja da sessão no topo do cupom (nome, CNPJ, endereço, telefone, e-mail); o resto vazio.
TDadosCupom CupomDaLoja();

// Vigia do prato: gramas de uma venda concluída com a balança online. Fora de 5 … 150 g (em módulo) zera as
// amostras e o aviso; três amostras seguidas com no máximo 3 g de diferença e o mesmo sinal viram o aviso
// (média truncada) e zeram a contagem.
void VigiarPrato(int amostras[4], int &quantidade, int &aviso, int gramas);
