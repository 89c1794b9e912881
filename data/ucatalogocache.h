// O catálogo no disco: "catalogo-<empresa_id>.json" na pasta de dados, com a marca de sincronia ao lado
// ("catalogo-<empresa_id>.json.marca"). Só o fio principal chama.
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

// Grava o cache e depois a marca, cada um inteiro (gravação atômica). Nada é gravado com a lista vazia, nem
// quando a lista não é da loja da sessão. true = os dois arquivos foram gravados.
bool SalvarCatalogo();
// Lê o cache da loja da sessão. Primeiro lê e confere tudo; só então troca lista, loja e marca juntas. Sem
// arquivo, ou com um cache ilegível, false e nada muda. Marca ausente, vazia ou estranha = marca vazia.
bool CarregarCatalogo();
