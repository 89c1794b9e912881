// O serviço público de CEP (GET /ws/<cep>/json/), num cliente próprio: não é o backend nem passa pelo cliente REST.
// O endereço vem de TARVIO_CEP_URL (padrão: o serviço público) e a CA de TARVIO_CA, como os outros serviços.
#pragma once
#include <string>

// Conexão em 5 s, leitura parada por 6 s, 11 s no total e no máximo 64 KiB de resposta: um serviço lento ou que
// pinga devolve o formulário dentro do prazo. true só com status 200 e o corpo inteiro.
bool ConsultarCep(const std::string &cep, std::string &resposta, std::string &erro);
// O endereço base ("https://host[:porta]"); os testes trocam.
std::string EnderecoCep();
void DefinirEnderecoCep(const std::string &base);
