// The plugin records as the core writes them: manifests with the host access they declare, the
// catalog, and import previews. Optional values the core writes as null or leaves out.
export interface HostCommand {
  id: string;
  program: string;
  args: string[];
  maxInputBytes?: number | null;
  maxOutputBytes?: number | null;
}

export interface HostProcess {
  id: string;
  program: string;
  args?: string[];
  bundled?: boolean;
}

export interface HostGrants {
  agentHooks?: string[];
  commands?: HostCommand[];
  networkOrigins?: string[];
  processes?: HostProcess[];
  mcp?: boolean;
  files?: boolean;
}

export interface Manifest {
  id: string;
  name: string;
  apiVersion: number;
  description?: string | null;
  discovery?: { category?: string | null; tags?: string[] } | null;
  host?: HostGrants | null;
}

export type InstallSource = { root: string; path: string } | { repository: string; reference: string; path: string };

export interface CatalogEntry {
  manifest: Manifest;
  source: "bundled" | "external";
  enabled: boolean;
  revision: string;
  previous?: string | null;
  hasSignature: boolean;
  rollbackBlockedReason?: string | null;
  reloadable: boolean;
  updateSource?: InstallSource | null;
  error?: string | null;
  publisher?: string | null;
  readmeRevision?: string | null;
  iconPngRevision?: string | null;
  iconJpgRevision?: string | null;
}

export interface Catalog {
  profile: string;
  location: string;
  plugins: CatalogEntry[];
}

export type CatalogAnswer =
  | { status: "ready"; catalog: Catalog; externalPluginsPaused: boolean }
  | { status: "recovery"; reason: string; canReset: boolean };

export interface ImportCandidate {
  path: string;
  manifest: Manifest;
  revision: string;
  publisher: string | null;
  readmeRevision: string | null;
  iconPngRevision: string | null;
  iconJpgRevision: string | null;
}

export interface ImportPreview {
  token: string;
  source: string;
  commit: string | null;
  candidates: ImportCandidate[];
  warnings: string[];
}

export interface ImportFile {
  path: string;
  text?: string;
  base64?: string;
}

export interface FolderUpload {
  source: string;
  files: ImportFile[];
}

export type ManagementAction = "enable" | "disable" | "rollback" | "remove";
