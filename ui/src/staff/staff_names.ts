// People in the staff console go by their profile names, as everywhere else in Zuvo; the key's
// start stands in until a profile answers, or when there is none.
import { getContext, setContext } from "svelte";
import { short_key } from "./staff_logic";

export interface PersonNames {
  of(key: string): string;
}

const names_key = Symbol("staff person names");

export function provide_person_names(names: PersonNames): void {
  setContext(names_key, names);
}

export function person_names(): PersonNames {
  return getContext<PersonNames | undefined>(names_key) ?? { of: short_key };
}
