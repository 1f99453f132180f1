import { useEffect, useState } from "react";
import { platformKind } from "../host";

/** Undefined until the host has answered (the answer is cached for the run). */
export function usePlatformKind(): string | undefined {
  const [kind, setKind] = useState<string>();
  useEffect(() => {
    let live = true;
    platformKind().then((k) => live && setKind(k));
    return () => {
      live = false;
    };
  }, []);
  return kind;
}
