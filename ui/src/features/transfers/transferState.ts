// What the Internal Transfers screen keeps while the window is open, so that
// a half filled form and its message are still there when the page is shown
// again. A sign-out leaves all of it as it is: the form and a correction in
// progress wait for the next user. A restore ends both, since they were
// filled from the books it replaced; the message stays.
import { pageMemory } from "../../shared/pageMemory";
import { initialTransferForm, type TransferForm } from "./transferForm";

type TransferMemory = {
  newTransfer: TransferForm;
  editingTransferId: number | null;
  transferError: string;
};

const memory = pageMemory<TransferMemory>(
  () => ({
    newTransfer: initialTransferForm(),
    editingTransferId: null,
    transferError: "",
  }),
  [],
  ["newTransfer", "editingTransferId"],
);

export type TransferScreenState = TransferMemory & {
  setNewTransfer: (update: (form: TransferForm) => TransferForm) => void;
  setEditingTransferId: (id: number | null) => void;
  setTransferError: (text: string) => void;
};

export function useTransferScreenState(sessionToken: string): TransferScreenState {
  const held = memory.use(sessionToken);
  return {
    ...held,
    setNewTransfer: (update) => memory.set((now) => ({ newTransfer: update(now.newTransfer) })),
    setEditingTransferId: (editingTransferId) => memory.set({ editingTransferId }),
    setTransferError: (transferError) => memory.set({ transferError }),
  };
}
