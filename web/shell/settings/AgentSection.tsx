// The switch for the local agent endpoint and where it listens.
import * as Switch from "@radix-ui/react-switch";
import { useEffect, useState } from "react";
import { endpointStatus, setEndpointEnabled, storedPreference } from "../../agent";
import { messageOf, showNotification } from "../../storage";

const HINT =
  "Lets an agent on this device (Claude Code, …) read and write this app's sites over MCP — the same content the app shows, including unsynced edits. Loopback only.";

async function endpointAddress(): Promise<string> {
  try {
    const status = await endpointStatus();
    return typeof status?.url === "string" && status.running !== false ? status.url : "";
  } catch {
    return "";
  }
}

export function AgentSection() {
  const [on, setOn] = useState(storedPreference);
  const [address, setAddress] = useState("");

  useEffect(() => {
    let live = true;
    void endpointAddress().then((a) => live && setAddress(a));
    return () => {
      live = false;
    };
  }, []);

  async function change(next: boolean): Promise<void> {
    setOn(next);
    try {
      await setEndpointEnabled(next);
    } catch (err) {
      showNotification("Couldn't switch the MCP endpoint", { description: messageOf(err), destructive: true });
    }
    setAddress(await endpointAddress());
  }

  return (
    <section className="settings-section" aria-labelledby="settings-agent">
      <h2 id="settings-agent">Agent access</h2>
      <div className="switch-row">
        <Switch.Root id="settings-mcp" className="switch" checked={on} onCheckedChange={(next) => void change(next)}>
          <Switch.Thumb className="switch-thumb" />
        </Switch.Root>
        <label htmlFor="settings-mcp">Local MCP endpoint</label>
      </div>
      <p className="field-note">{HINT}</p>
      <p className="settings-endpoint">
        {!on ? (
          "Off — the endpoint answers nothing."
        ) : address ? (
          <>
            Point a client at <code>{address}</code>
          </>
        ) : (
          "Endpoint unavailable on this device."
        )}
      </p>
    </section>
  );
}
