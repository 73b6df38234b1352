export interface Seen {
  ifNoneMatch: string | null;
}

export class DataServer {
  content: string | null;
  tags: boolean;
  mode: "serve" | "error" | "drop";
  seen: Seen[];
  url: string;
  listen(): Promise<void>;
  close(): Promise<void>;
  hold(): void;
  release(): void;
  heldCount(): number;
}
