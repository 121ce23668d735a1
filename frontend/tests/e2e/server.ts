import { createHash } from "node:crypto";
import { readFile, readdir } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize } from "node:path";

export const distDir = new URL("../../dist/", import.meta.url).pathname;

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".webp": "image/webp",
  ".woff2": "font/woff2",
};

// The desktop shell's policy, with script sources for the page's own script files as the shell adds them.
async function securityPolicy(): Promise<string> {
  const assets = join(distDir, "assets");
  const scripts = (await readdir(assets)).filter((name) => name.endsWith(".js"));
  const hashes = await Promise.all(
    scripts.map(async (name) => {
      const digest = createHash("sha256").update(await readFile(join(assets, name))).digest("base64");
      return `'sha256-${digest}'`;
    }),
  );
  return (
    "default-src 'self'; img-src 'self' asset: data: blob:; style-src 'self' 'unsafe-inline'; " +
    "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost; " +
    `script-src 'self' ${hashes.join(" ")}`
  );
}

export interface StaticServer {
  origin: string;
  close(): Promise<void>;
}

// Serves the built page on the loopback interface, as the shell serves it from memory.
export async function serveDist(): Promise<StaticServer> {
  const policy = await securityPolicy();
  const server: Server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    const file = path === "/" ? "/index.html" : path;
    try {
      const body = await readFile(join(distDir, file));
      const type = contentTypes[extname(file)] ?? "application/octet-stream";
      const headers: Record<string, string> = { "Content-Type": type, "X-Content-Type-Options": "nosniff" };
      if (type.startsWith("text/html")) headers["Content-Security-Policy"] = policy;
      response.writeHead(200, headers).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
