// The form a voice note is recorded in, and the preparation by which the core turns it into the
// sound file that is posted. Only forms the core's converter reads are recorded.
export interface VoiceFormat {
  mime: string;
  preparation: string;
  extension: string;
}

const formats: VoiceFormat[] = [
  { mime: "audio/ogg;codecs=opus", preparation: "voice:ogg", extension: "ogg" },
  { mime: "audio/mp4", preparation: "voice:mov", extension: "m4a" },
  { mime: "audio/wav", preparation: "voice:wav", extension: "wav" },
];

export const no_voice_format_text = "This window cannot record voice notes in a form Zuvo can send.";

export function voice_format(supported: (mime: string) => boolean): VoiceFormat | null {
  return formats.find((format) => supported(format.mime)) ?? null;
}

export function elapsed_text(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}
