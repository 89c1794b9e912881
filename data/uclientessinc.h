// Os clientes em dia com o servidor: a carga completa do login, e TFioClientes, que lê a janela dos clientes mudados
// (data/ujanela, pela chave (carimbo, id), de rodada em rodada) e as carteiras dos funcionários; o fio principal
// aplica só o que mudou no servidor e grava o cache ao fundo.
#pragma once
#include <cstdint>
#include <string>

// Carga completa da loja da sessão, em ordem de id (páginas de 1000, cada uma depois do último id da anterior);
// quantidade = clientes baixados. Conta como uma varredura inteira. false com o motivo, e nada muda.
bool BaixarClientes(int &quantidade, std::string &erro);

// Uma rodada de TFioClientes, quando cabe: há marca, há loja na sessão e a lista é dela, nenhuma rodada em curso.
void IniciarFioClientes();
// Só o fio principal: aplica a entrega inteira do fio (da mesma loja e da mesma carga): só os clientes que o servidor
// mudou, as carteiras mudadas desde a última leitura, a marca. true quando algo mudou (quem chama grava o cache).
bool AplicarClientesDoFio();
// Um passo do relógio do caixa: um pedaço da entrega (uns milhares de clientes), a gravação ao fundo pedida quando a
// entrega inteira mudou algo, e um pedaço da cópia do cache. true enquanto resta trabalho.
bool PassoClientes();
bool FioClientesRodando();
// Quantas rodadas já partiram neste processo (o relógio do caixa é conferido por aqui).
uint64_t RodadasClientesIniciadas();
// Espera a rodada acabar (fim do processo e testes); Parar pede que não busque outra página.
void EsperarFioClientes();
void PararFioClientes();
// As listas foram trocadas inteiras (data/uclientes): a entrega que esperava não vale, e os carimbos que a janela
// pula passam a ser os das listas novas.
void ListasClientesTrocadas();

// Uma página da janela: clientes da loja depois da linha (carimbo, id), em ordem de carimbo e id (sem id, os de
// carimbo depois dele: o começo de uma varredura).
std::string CaminhoClientesDesde(const std::string &empresaId, const std::string &carimbo, const std::string &id = "");
// Uma página da carga completa: os de id depois deste (vazio: a primeira).
std::string CaminhoClientesTodos(const std::string &empresaId, const std::string &depoisDoId);
