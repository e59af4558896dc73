// The import stages, in the order ISI runs them. Each works on files of the current
// directory only and leaves every table closed (stage reset) when it is done.
#pragma once

namespace wos {

void normalise_input();    // data.txt -> data2.txt
void GENERATE();           // the empty import tables
void load_core_records();  // data2.txt -> data; pass 1: core records
void join_fields();        // pass 2: joined fields and name lists
void link_addresses();     // pass 3: cs, csau, countries
void cited_references();   // pass 4: cr
void keyword_lists();      // de, id, wc, self-reference key, abstract.txt
void SC09();               // wc10, wc10.vec, batch.txt

// Every stage above, in this order: the import proper, as ISI runs it after its opening.
void run_import_stages();

}  // namespace wos
