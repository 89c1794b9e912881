// Os clientes da loja (com o limite e o usado da caderneta) e as carteiras dos funcionários, na memória e no cache
// "clientes-<empresa_id>.json": o login carrega ou baixa tudo; TFioClientes busca os mudados e as carteiras em
// segundo plano e o relógio do caixa mescla a entrega no fio principal (data/uclientessinc). As listas só o fio
// principal toca.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/ucarimbo.h"
#include "data/uclientessinc.h" // a sincronia das listas: quem usa os clientes usa ela também

struct TCliente {
  std::string id;
  std::string nome;
  std::string nome_fantasia;
  std::string cpf_cnpj; // só dígitos
  std::string contato;  // só dígitos
  std::string endereco; // uma linha, feita das partes abaixo
  std::string cep;      // só dígitos
  std::string logradouro, numero, complemento, bairro, cidade, uf;
  double limite_credito = 0;
  double credito_usado = 0;
};

struct TFuncCarteira {
  std::string id;
  std::string nome;
  std::string documento; // só dígitos
  double limite_carteira = 0;
  double carteira_usado = 0;
};

// ---- textos ----
// "Rua A, 10 ap 2 - Centro - Lins/SP": cada parte vazia sai com o seu separador.
std::string MontarEnderecoCampos(const std::string &logradouro, const std::string &numero,
                                 const std::string &complemento, const std::string &bairro, const std::string &cidade,
                                 const std::string &uf);
std::string MontarEndereco(const nlohmann::json &objeto);
// Um cliente do servidor: textos aparados, nulo ou ausente vale vazio (números 0); documento, contato e CEP só
// dígitos; o endereço montado.
TCliente LerCliente(const nlohmann::json &objeto);
TFuncCarteira LerFuncionario(const nlohmann::json &objeto);

// ---- as listas (só o fio principal) ----
const std::vector<TCliente> &Clientes();
const std::vector<TFuncCarteira> &Funcionarios();
int QuantidadeClientes();
// A loja de que as listas são e a marca da sincronia (o carimbo mais novo aplicado).
std::string EmpresaClientes();
std::string CursorClientes();
// Quando começou (relógio do servidor, microssegundos UTC) a última varredura inteira da janela que as listas têm, ou
// a carga completa delas; vai ao cache com a marca. kSemInstante = não se sabe (um cache de antes).
int64_t VarreduraClientes();
// O carimbo do servidor de cada cliente, na posição dele (microssegundos; kSemInstante = não se sabe): a linha com o
// mesmo carimbo não é aplicada de novo, também depois de um reinício.
const std::vector<int64_t> &CarimbosClientes();
// Sobe a cada mudança das listas (carga, mescla, cliente salvo): quem guarda posições confere antes de usá-las.
uint64_t GeracaoClientes();
// Sobe só quando as listas são trocadas inteiras (cache lido, carga completa, outra loja).
uint64_t TrocaClientes();

// Esvazia as duas listas; a entrega que o fio ainda tem (ou vai ter) é jogada fora.
void LimparClientes();
// O cache da loja da sessão, inteiro e atômico, gravado já (o login, os testes); uma gravação ao fundo em curso acaba
// antes, e a que esperava a vez não vale mais.
bool SalvarClientes();
// A mesma gravação sem esperar, para quem não pode parar a tela (a rodada aplicada, o fiado, o cliente salvo): as
// listas são copiadas aos pedaços, a cada AvancarGravacaoClientes, e a cópia pronta vai para um fio que monta o texto e
// troca o arquivo; entre as que esperam, só a mais nova é gravada.
void SalvarClientesAoFundo();
void AvancarGravacaoClientes();
bool GravacaoClientesEmCurso();
// Acaba a cópia em curso e espera o fio gravar (troca das listas, fim do processo, testes).
void EsperarGravacaoClientes();
// Lê o cache da loja da sessão, depois de a gravação ao fundo acabar; sem arquivo ou ilegível, listas vazias e false.
bool CarregarClientes();

// ---- o que a sincronia muda nas listas (data/uclientessinc) ----
// Troca as listas inteiras: clientes com o carimbo de cada um (vazio = nenhum), carteiras, loja, marca e varredura.
void TrocarClientes(std::vector<TCliente> clientes, std::vector<int64_t> carimbos, std::vector<TFuncCarteira> funcs,
                    const std::string &empresa, const std::string &marca, int64_t varredura);
// Um cliente do servidor com o seu carimbo: troca o de mesmo id ou entra no fim.
void GuardarClienteDoServidor(TCliente c, int64_t carimbo);
// As carteiras lidas do servidor (a lista vale inteira: quem saiu perde a carteira). Uma carteira só é aplicada quando
// o servidor a mudou desde a última leitura: o usado que uma venda do caixa gravou fica até lá. true = algo mudou.
bool AplicarCarteirasDoServidor(std::vector<TFuncCarteira> lidas);
// A marca e a varredura da entrega aplicada; true quando a marca andou.
bool AvancarMarcaClientes(const std::string &cursor, int64_t varredura);

// ---- buscas ----
int AcharClientePorDocumento(const std::string &digitos);
int AcharClientePorFone(const std::string &digitos);
int AcharFuncionarioPorDocumento(const std::string &digitos);
int AcharClientePorId(const std::string &id);
int AcharFuncionarioPorId(const std::string &id);

// O usado da caderneta (ou da carteira) e o cache gravado.
void AtualizarCreditoUsado(const std::string &id, bool ehFuncionario, double valor);
// O cliente salvo no cadastro: troca o de mesmo id ou entra no fim. Não grava (quem chama grava).
void GuardarCliente(const TCliente &c);

// ---- cache (para os testes) ----
// As colunas de "clientes".
extern const char *const kColunasCliente;
std::string ArquivoClientes(const std::string &empresaId);
// O texto do cache: {"clientes":[...],"funcionarios":[...],"marca":...}, e, quando se sabem, o carimbo de cada
// cliente ("t"), o usado de cada carteira na última leitura do servidor ("su") e o começo da varredura ("varredura").
std::string ClientesEmJson(const std::vector<TCliente> &clientes, const std::vector<TFuncCarteira> &funcs,
                           const std::string &marca);
// Troca as listas (testes e bench): loja e marca juntas, sem carimbos.
void DefinirClientes(std::vector<TCliente> clientes, std::vector<TFuncCarteira> funcs, const std::string &empresa,
                     const std::string &marca);
