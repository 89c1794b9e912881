// O logo da loja na pasta de dados: "logo-<empresa_id>.png", já decodificado, conferido e reduzido ao tamanho
// que a tela desenha, num fio próprio logo depois de baixado; a tela só lê esse arquivo pequeno.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/picture.h"

// Máximo que se aceita baixar; além disso o logo anterior fica.
inline constexpr size_t kMaxLogo = 5 * 1024 * 1024;
// O maior logo que se decodifica (um logo de verdade cabe com folga) e o tamanho a que ele é reduzido.
inline constexpr long kPixelsLogoOriginal = 2048L * 2048;
inline constexpr int kLogoLargura = 512, kLogoAltura = 1024;

// Dado o valor "logo" da empresa (data: em Base64 ou endereço https; http e o resto não são buscados): baixa,
// decodifica e reduz no fio do logo, sem esperar. Falha de rede deixa o logo anterior (ou nenhum); um logo que
// não se lê tira o arquivo (a loja fica sem logo) e registra um evento.
void BaixarLogo(const std::string &logo);
// Lê o "logo" da empresa da sessão no backend e chama BaixarLogo (login automático).
void AtualizarLogo();
// Espera o fio do logo terminar o que tem (testes); PararFioLogo aborta um download em curso (fim do programa).
void EsperarFioLogo();
void PararFioLogo();
// Muda a cada troca do arquivo do logo: a tela de venda relê quando vê outro valor.
uint64_t GeracaoLogo();

// O logo preparado da loja, com o limite do tamanho reduzido: um arquivo que não passa (de uma versão antiga ou
// estragado) é apagado com um evento, e não é lido de novo.
bool CarregarLogo(const std::string &empresaId, plat::Picture &logo);

// Caminho do logo atual da loja ("" quando não há).
std::string ArquivoLogo(const std::string &empresaId);
