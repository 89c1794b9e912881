// Os clientes da loja (com o limite e o usado da caderneta) e as carteiras dos funcionários, na memória e no cache
// "clientes-<empresa_id>.json": o login carrega ou baixa tudo; TFioClientes busca os mudados e as carteiras em
// segundo plano e o relógio do caixa mescla a entrega no fio principal. As listas só o fio principal toca.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// Sobe a cada mudança das listas (carga, mescla, cliente salvo): quem guarda posições confere antes de usá-las.
uint64_t GeracaoClientes();

// Esvazia as duas listas; a entrega que o fio ainda tem (ou vai ter) é jogada fora.
void LimparClientes();
// Carga completa da loja da sessão; quantidade = clientes baixados. false com o motivo, e nada muda.
bool BaixarClientes(int &quantidade, std::string &erro);
// O cache da loja da sessão, inteiro e atômico.
bool SalvarClientes();
// Lê o cache da loja da sessão; sem arquivo ou ilegível, listas vazias e false.
bool CarregarClientes();

// Uma rodada de TFioClientes, quando cabe: há marca, há loja na sessão e a lista é dela, nenhuma rodada em curso.
void IniciarFioClientes();
// Só o fio principal: mescla a entrega do fio (da mesma loja e da mesma carga); true quando algo mudou (quem
// chama grava o cache).
bool AplicarClientesDoFio();
bool FioClientesRodando();
// Quantas rodadas já partiram neste processo (o relógio do caixa é conferido por aqui).
uint64_t RodadasClientesIniciadas();
// Espera a rodada acabar (fim do processo e testes); Parar pede que não busque outra página.
void EsperarFioClientes();
void PararFioClientes();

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

// ---- caminhos e cache (para os testes) ----
// As colunas de "clientes".
extern const char *const kColunasCliente;
// Uma página da sincronia: clientes da loja mudados depois do limite, em ordem de carimbo e id.
std::string CaminhoClientesDesde(const std::string &empresaId, const std::string &limite, int offset);
// Uma página da carga completa.
std::string CaminhoClientesTodos(const std::string &empresaId, int offset);
std::string ArquivoClientes(const std::string &empresaId);
std::string ClientesEmJson(const std::vector<TCliente> &clientes, const std::vector<TFuncCarteira> &funcs,
                           const std::string &marca);
// Troca as listas (testes e bench): loja e marca juntas.
void DefinirClientes(std::vector<TCliente> clientes, std::vector<TFuncCarteira> funcs, const std::string &empresa,
                     const std::string &marca);
