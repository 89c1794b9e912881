// O aniversário das operadoras e as festas já mostradas neste computador: "aniversario.txt" (linhas
// "<vendedor_id>=<aaaa-mm-dd>") e "festa.txt" (uma chave por linha), ao lado do executável, ou na pasta de dados
// quando a dele não aceita gravação. Cada arquivo é lido uma vez por execução e fica na memória: o relógio do caixa
// consulta a cada volta sem ler o disco, e uma festa já mostrada não volta nesta execução nem quando o arquivo não
// pôde ser gravado. O modo demo não grava nenhum dos dois. Só o fio principal chama.
#pragma once
#include <string>
#include <string_view>

// A data de nascimento guardada da operadora; vazio quando não há.
std::string LerAniversario(const std::string &operadoraId);
// Guarda a data da operadora (na memória e no arquivo, quando mudou). Só uma data de verdade "aaaa-mm-dd" sob um id
// sem "=" nem quebra de linha: o resto vai para o registro de eventos e nada é guardado (false).
bool SalvarAniversario(const std::string &operadoraId, const std::string &data);
// "aaaa-mm-dd" com dígitos, mês 1 … 12 e um dia que existe nesse mês daquele ano.
bool DataNascimentoValida(std::string_view data);

// Os dígitos da pergunta do aniversário ("ddmm" ou "ddmmaaaa"): false com a frase para a operadora. O ano digitado
// vale de 1900 até anoAtual (o do relógio do servidor); sem ano, ano = 0 e o dia conta como em 2000 (29/02 passa).
bool ConferirAniversarioDigitado(std::string_view digitos, int anoAtual, int &dia, int &mes, int &ano,
                                 std::string &erro);

// A festa dessa chave já foi mostrada neste computador.
bool FestaJaMostrada(const std::string &chave);
// Anota a festa como mostrada; true quando ela ainda não tinha sido. Chaves "demo|…" e o modo demo ficam só na
// memória.
bool MarcarFesta(const std::string &chave);

// Testes: esquece o que foi lido, para a próxima consulta ler os arquivos de novo (como numa partida nova).
void EsquecerAniversariosEFestas();
