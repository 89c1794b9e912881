// O aniversário de um vendedor: POST /api/pdv/aniversario {"vendedor_id","dia","mes","ano"|null} ->
// {"ok":true,"data_nascimento":"aaaa-mm-dd"} ou {"ok":false,"erro":…}. Só um vendedor da loja de quem chama; sem ano
// fica o ano já guardado do vendedor quando o dia existe nele, senão 2000 (o ano em que 29/02 existe).
#pragma once

namespace backend {

void RegistrarAniversario();

} // namespace backend
