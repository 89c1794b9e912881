// O catálogo no disco: "catalogo-<empresa_id>.json" na pasta de dados, com a marca de sincronia ao lado
// ("catalogo-<empresa_id>.json.marca": a marca numa linha e, na seguinte, o começo da última varredura inteira que o
// cache tem). Só o fio principal chama.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "data/ucatalogo.h"

// Caminhos do cache e da marca de uma loja; vazio quando o id da loja não serve para nome de arquivo.
std::string ArquivoCatalogo(const std::string &empresaId);
std::string ArquivoMarcaCatalogo(const std::string &empresaId);

// O texto do cache: uma lista JSON, um objeto por produto com as chaves "id","c","n","p","u","w","b","pc".
std::string CatalogoEmJson(const std::vector<TProduto> &produtos);
// Lê o texto do cache inteiro; false (com o motivo) quando não é uma lista JSON completa. Elemento que não é
// objeto é pulado; campo ausente, nulo ou de outro tipo fica no padrão ("u" = "UN", "p" = 0, lógicos false).
bool LerCatalogoJson(std::string_view texto, std::vector<TProduto> &produtos, std::string &motivo);

// Grava o cache e depois a marca, cada um inteiro (gravação atômica), e espera. Nada é gravado com a lista vazia,
// nem quando a lista não é da loja da sessão. true = os dois arquivos foram gravados. Uma gravação ao fundo que já
// corria termina antes; a que esperava a vez fica velha e não é gravada.
bool SalvarCatalogo();
// A mesma gravação sem esperar, para quem não pode parar a tela (a entrega da sincronia, o preço digitado, o produto
// vindo do servidor): a lista é copiada aos pedaços, a cada AvancarGravacaoCatalogo, e a cópia pronta vai para um
// fio que monta o texto e grava, um de cada vez; entre as que esperam, só a mais nova é gravada. A marca gravada é
// a da lista no fim da cópia, sempre depois do cache com tudo o que a lista tinha então.
void SalvarCatalogoAoFundo();
// Só a marca (e o começo da varredura) da lista, ao fundo, depois de toda gravação do cache já pedida: a varredura que
// não trouxe nada novo guarda de onde a próxima partida começa sem regravar o cache.
void SalvarMarcaCatalogo();
// Um passo da cópia (a cada volta do relógio); a lista trocada inteira no meio desiste dela (quem trocou grava).
void AvancarGravacaoCatalogo();
// A cópia ainda corre: a gravação pedida ainda não saiu do fio principal.
bool GravacaoCatalogoEmCurso();
// Acaba a cópia em curso e espera o fio gravar (fim do processo, logout, testes).
void EsperarGravacaoCatalogo();
// Lê o cache da loja da sessão, depois de a gravação ao fundo acabar: a marca nunca é mais nova que o cache lido com
// ela. Primeiro lê e confere tudo; só então troca lista, loja, marca e começo da varredura juntos. Sem arquivo, ou com
// um cache ilegível, false e nada muda. Marca ausente, vazia ou estranha = marca vazia; sem o começo, desconhecido.
bool CarregarCatalogo();
