// The data folder's own separator, so a Windows-style path keeps its backslashes.
export function pathSeparator(dataRoot: string): string {
  return dataRoot.includes("\\") ? "\\" : "/";
}

// The folder the core moves the data into: a folder named kestrun is used as it is, any other gets one inside.
export function moveDestination(chosen: string, separator: string): string {
  const folder = `${separator}kestrun`;
  return chosen.endsWith(folder) ? chosen : `${chosen}${separator}kestrun`;
}
