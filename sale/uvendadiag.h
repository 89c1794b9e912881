// Diagnóstico das compilações de teste (sem NDEBUG): com TARVIO_DIAG_CARRINHO=1 no ambiente, cada linha que entra
// no carrinho vai para "carrinho-diag.log" na pasta de dados, para os testes com o programa de verdade verem o
// carrinho de fora. Na compilação de produção não faz nada.
#pragma once
#include <cstddef>
#include <string>

struct TItemVenda;
class TPainelConfig;
class TPainelClientePick;
class TPainelCadCliente;
class TPainelVDia;

// Linha acrescentada: "<linhas no carrinho> <sequência> <código> <id do produto> <quantidade> <preço>".
void DiagCarrinho(const TItemVenda &linha, size_t linhasNoCarrinho);
// Com TARVIO_DIAG_BUSCA=1: cada busca do painel vai para "busca-diag.log" como "<ms> <resultados> <termo>".
void DiagBusca(const std::string &termo, size_t resultados, double ms);
// Com TARVIO_DIAG_CONFIG=1: os itens clicáveis do painel de configurações aberto vão para "config-diag.txt" (vazio
// com o painel fechado) cada vez que mudam.
void DiagConfig(const TPainelConfig &painel);
// Com TARVIO_DIAG_CLIENTES=1: o seletor e o cadastro de clientes vão para "clientes-diag.txt" cada vez que mudam:
// "seletor <0|1> <termo>", uma linha "f <id>" ou "c <id>" por linha da lista, "cadastro <0|1> <campo> <mensagem>" e
// "pagamento <aviso>" (onde aparece o fiado recusado).
void DiagClientes(const TPainelClientePick &seletor, const TPainelCadCliente &cadastro,
                  const std::string &avisoPagamento);
// Com TARVIO_DIAG_F9=1: cada clique que abre o formulário de cancelamento das vendas do dia, uma linha
// "<data hora> cancelar" em "f9-diag.log" (os testes acham o botão Cancelar de fora, clicando até ele abrir).
void DiagVendasDia(const TPainelVDia &vdia);
