// The steps of the sign-in card and what each asks for; the card moves between them.
export type Step = "sign-in" | "register" | "verify" | "forgot" | "reset";

export const step_titles: Record<Step, string> = {
  "sign-in": "Sign in to Zuvo",
  register: "Create your account",
  verify: "Check your e-mail",
  forgot: "Reset your password",
  reset: "Choose a new password",
};

export const no_account_service_text = "This copy of Zuvo has no account service configured.";

// A typed code may arrive with spaces or dashes from the e-mail; the service wants its digits.
export function tidy_code(code: string): string {
  return code.replace(/[\s-]/g, "");
}
